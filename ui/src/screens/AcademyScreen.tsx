// The Academy: the list of courses and a reader that pages through one course at a time, with
// keyboard paging, the course's recording and reading the page aloud.
import { useCallback, useLayoutEffect, useReducer, useRef, useState } from "react";
import { courses, type Course, type CoursePage } from "../academy/courses";
import { forwardLabel, readerStart, readerStep } from "../academy/reader";
import { academyShots, academyShotSizes } from "../academy/shots";
import { SPEECH_RATE, speechText } from "../academy/text";
import { openExternal } from "../components/ExternalLink";
import { LinkedText } from "../components/LinkedText";
import { StickyText } from "../components/StickyText";
import { keyOf } from "../components/keys";
import { useScreenKeys } from "../components/useScreenKeys";
import { viewSpeaker } from "../shell/speech";
import { scrollToTop } from "../shell/window";
import { useScreenHeading } from "../components/screenFocus";

export interface AcademyScreenProps {
  onClose: () => void;
}

const pageCounts = courses.map((course) => course.pages.length);
const recordingHint = "Opens this course's Academy Live recording on the video site";

/** One course page's blocks, in order. */
export function CoursePageView({ page }: { page: CoursePage }) {
  return page.blocks.map((block, i) => {
    if ("h" in block)
      return (
        <h4 key={i} className="course__subhead">
          {block.h}
        </h4>
      );
    if ("p" in block)
      return (
        <p key={i} className="course__para">
          <LinkedText text={block.p} />
        </p>
      );
    if ("list" in block)
      return (
        <ul key={i} className="course__list">
          {block.list.map((item, j) => (
            <li key={j}>
              <LinkedText text={item} />
            </li>
          ))}
        </ul>
      );
    if ("done" in block)
      return (
        <p key={i} className="course__done">
          <span aria-hidden="true">🎉</span> {block.done}
        </p>
      );
    const src = academyShots[block.shot];
    const size = academyShotSizes[block.shot];
    if (!src || !size) return null;
    return (
      <img
        key={i}
        className="course__shot"
        src={src}
        width={size.width}
        height={size.height}
        alt={`Screenshot from “${page.title}”`}
      />
    );
  });
}

function CourseList({ onOpen, onClose }: { onOpen: (index: number) => void; onClose: () => void }) {
  const heading = useScreenHeading();
  return (
    <section className="panel" aria-label="Academy">
      <h2 ref={heading} tabIndex={-1}>
        Academy
      </h2>
      <p className="lede">
        Five courses, in order, from raising your first team to finishing your first Melee. Each one
        has an Academy Live recording alongside it, if you would rather watch than read.
      </p>
      <ol className="courses">
        {courses.map((course, index) => (
          <li key={course.number}>
            <button type="button" className="coursecard" onClick={() => onOpen(index)}>
              <span className="coursecard__no">{course.number}</span>
              <span className="coursecard__body">
                <strong>{course.title}</strong>
                <span>{course.blurb}</span>
                <span className="coursecard__meta">{course.pages.length} pages</span>
              </span>
            </button>
            <button
              type="button"
              className="linkbtn coursecard__video"
              title={recordingHint}
              onClick={() => openExternal(course.video)}
            >
              ▶ Watch the recording
            </button>
          </li>
        ))}
      </ol>
      <div className="actions">
        <button type="button" className="btn" onClick={onClose}>
          Back
        </button>
      </div>
    </section>
  );
}

function CourseView({
  course,
  index,
  page,
  speaking,
  canSpeak,
  onListen,
  onBack,
  onForward,
  onList,
}: {
  course: Course;
  index: number;
  page: number;
  speaking: boolean;
  canSpeak: boolean;
  onListen: () => void;
  onBack: () => void;
  onForward: () => void;
  onList: () => void;
}) {
  const heading = useScreenHeading();
  const current = course.pages[page];
  return (
    <section className="panel course" aria-label={`Course ${course.number}: ${course.title}`}>
      <div className="course__head">
        <div>
          <div className="course__eyebrow">Course {course.number}</div>
          <h2 ref={heading} tabIndex={-1}>
            {course.title}
          </h2>
        </div>
        <div className="course__tools">
          {canSpeak && (
            <button
              type="button"
              className={speaking ? "btn btn--sm btn--primary" : "btn btn--sm"}
              title="Read this page aloud"
              aria-pressed={speaking}
              onClick={onListen}
            >
              {speaking ? "◼ Stop" : "▶ Listen"}
            </button>
          )}
          <button
            type="button"
            className="btn btn--sm"
            title={recordingHint}
            onClick={() => openExternal(course.video)}
          >
            ▶ Recording
          </button>
        </div>
      </div>
      <div className="course__pips" aria-hidden="true">
        {course.pages.map((_, i) => (
          <span
            key={i}
            className={
              i < page
                ? "course__pip course__pip--past"
                : i === page
                  ? "course__pip course__pip--now"
                  : "course__pip"
            }
          />
        ))}
      </div>
      <article className="course__reader">
        <h3 className="course__pagetitle">{current.title}</h3>
        <CoursePageView page={current} />
      </article>
      <div className="course__nav">
        <button type="button" className="btn" disabled={page === 0} onClick={onBack}>
          ← Back
        </button>
        <span className="course__count">
          <StickyText text={`Page ${page + 1} of ${course.pages.length}`} />
        </span>
        <button type="button" className="btn btn--ghost" onClick={onList}>
          Return to Courses
        </button>
        <button type="button" className="btn btn--primary" onClick={onForward}>
          <StickyText text={forwardLabel(index, page, pageCounts)} />
        </button>
      </div>
    </section>
  );
}

export function AcademyScreen({ onClose }: AcademyScreenProps) {
  const [reader, dispatch] = useReducer(
    (state: typeof readerStart, action: Parameters<typeof readerStep>[1]) =>
      readerStep(state, action, pageCounts),
    readerStart,
  );
  const [speaker] = useState(() => viewSpeaker(SPEECH_RATE));
  const [speaking, setSpeaking] = useState(false);
  // Which utterance is current: a cancelled one reports its end late, after a newer one began.
  const utterance = useRef(0);

  const stopSpeaking = useCallback(() => {
    utterance.current += 1;
    speaker?.cancel();
    setSpeaking(false);
  }, [speaker]);

  // Every change of course or page starts at the top and silences the page before.
  useLayoutEffect(() => {
    scrollToTop();
    // Also runs when the screen closes.
    return stopSpeaking;
  }, [reader.course, reader.page, stopSpeaking]);

  useScreenKeys((event) => dispatch({ type: "key", key: keyOf(event) }));

  if (reader.course === null)
    return <CourseList onOpen={(course) => dispatch({ type: "open", course })} onClose={onClose} />;

  const course = courses[reader.course];
  const listen = () => {
    if (speaking || !speaker) {
      stopSpeaking();
      return;
    }
    const id = ++utterance.current;
    speaker.speak(speechText(course.pages[reader.page]), () => {
      if (utterance.current === id) setSpeaking(false);
    });
    setSpeaking(true);
  };

  return (
    <CourseView
      course={course}
      index={reader.course}
      page={reader.page}
      speaking={speaking}
      canSpeak={speaker !== null}
      onListen={listen}
      onBack={() => dispatch({ type: "back" })}
      onForward={() => dispatch({ type: "forward" })}
      onList={() => dispatch({ type: "list" })}
    />
  );
}
