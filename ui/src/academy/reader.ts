// The course reader's paging: which course is open, which page, and what each key and button
// does. The screen keeps this state and handles speech and scrolling around it.

export interface ReaderState {
  /** Index into the course list; null while the list is shown. */
  course: number | null;
  page: number;
}

export const readerStart: ReaderState = { course: null, page: 0 };

export type ReaderAction =
  | { type: "open"; course: number }
  | { type: "forward" }
  | { type: "back" }
  | { type: "list" }
  | { type: "key"; key: string };

/**
 * The state after `action`; `pageCounts[i]` is the number of pages of course i. The same state
 * object comes back when nothing changes.
 */
export function readerStep(
  state: ReaderState,
  action: ReaderAction,
  pageCounts: readonly number[],
): ReaderState {
  switch (action.type) {
    case "open":
      return { course: action.course, page: 0 };
    case "list":
      return state.course === null ? state : readerStart;
    case "back":
      return state.course === null || state.page === 0 ? state : { ...state, page: state.page - 1 };
    case "forward": {
      if (state.course === null) return state;
      if (state.page < pageCounts[state.course] - 1) return { ...state, page: state.page + 1 };
      return state.course < pageCounts.length - 1
        ? { course: state.course + 1, page: 0 }
        : readerStart;
    }
    case "key": {
      // The list handles no key.
      if (state.course === null) return state;
      if (action.key === "ArrowRight") return readerStep(state, { type: "forward" }, pageCounts);
      if (action.key === "ArrowLeft") return readerStep(state, { type: "back" }, pageCounts);
      if (action.key === "Escape") return readerStart;
      return state;
    }
  }
}

/** The forward button's label on page `page` of course `course` (indexes from 0). */
export function forwardLabel(course: number, page: number, pageCounts: readonly number[]): string {
  if (page < pageCounts[course] - 1) return "Next →";
  return course < pageCounts.length - 1 ? `Start Course ${course + 2} →` : "Finish";
}
