// The fake native side of the page's tests: a `window.__QV__` as the shell injects it, answering
// from a small in-memory native side. Unit tests install it in jsdom (`installFakeNative`); the
// browser rig sends it into the page before the page's scripts run (`fakeNativeScript`).
//
// The native side holds a settings record (`state`, all fields present, unset ones null), the
// emulator status (`ppsspp`, completed from the lost emulator of fixtures.mjs), the backups, the
// game's state (`game`), the update status (`update`; null: the release server is unreachable),
// the program's version (`version`, "0.13.1" by default; null never answers) and a free `data`
// object for scripted handlers. It also stands in for the view's own facilities that the page's
// shell module wraps: the web Notification API (`notification`: its permission and the answer to
// a request, "default" and "denied" by default; null: the view has none), which logs what it
// shows in `notifications` and counts requests in `permissionRequests`; and speech synthesis
// (`speech`: false for a view without it), which logs in `speech` what is spoken and how often
// speech is cancelled, and ends the i-th utterance when `finishSpeech(i, error)` is called. Each command is answered by `handlers[name](args, native)`: its
// value is the reply, a throw or rejection the failure text. Without a handler the common
// commands answer from the native side as the program does, and any other command fails with
// "Command NAME not found". Every call is logged in `calls` (also `window.__qvCalls`; the native
// side is `window.__qvNative`). Replies and arguments cross as JSON, as they do in the window.
import { launcherStateKinds } from "../src/shell/settingsRecord.js";
import { lostPpsspp } from "./fixtures.mjs";

/**
 * @typedef {(args: Record<string, unknown>, native: FakeNative) => unknown} Handler
 *
 * @typedef {object} FakeNativeConfig
 * @property {Record<string, unknown>} [state]
 * @property {Record<string, unknown>} [ppsspp]
 * @property {unknown[]} [backups]
 * @property {{ running: boolean, inSession: boolean }} [game]
 * @property {unknown} [update]
 * @property {string | null} [version]
 * @property {Record<string, any>} [data]
 * @property {{ permission: NotificationPermission, answer: NotificationPermission } | null} [notification]
 * @property {boolean} [speech]
 *
 * @typedef {object} FakeNative
 * @property {{ name: string, args: Record<string, any> }[]} calls
 * @property {Record<string, Handler>} handlers
 * @property {import("../src/shell/types").LauncherState} state
 * @property {Record<string, any>} ppsspp
 * @property {any[]} backups
 * @property {{ running: boolean, inSession: boolean }} game
 * @property {any} update
 * @property {string | null} version
 * @property {Record<string, any>} data
 * @property {boolean} [exited]
 * @property {{ title: string, body: string | undefined }[]} notifications
 * @property {number} permissionRequests
 * @property {{ spoken: { text: string, rate: number }[], cancels: number }} speech
 * @property {(i: number, error?: boolean) => void} finishSpeech
 * @property {(event: string, payload: unknown) => void} emit
 * @property {(name: string) => number} count
 */

const settingsFields = Object.keys(launcherStateKinds);

/** The configuration as the fake takes it: the record's fields and a complete emulator status. */
const completed = (/** @type {FakeNativeConfig} */ config) => ({
  ...config,
  fields: settingsFields,
  ppsspp: { ...lostPpsspp, ...config.ppsspp },
});

/**
 * Installs the fake on `window` (jsdom's in unit tests).
 * @param {Record<string, Handler>} [handlers]
 * @param {FakeNativeConfig} [config]
 * @returns {FakeNative}
 */
export function installFakeNative(handlers = {}, config = {}) {
  return defineFakeNative(completed(config), handlers);
}

/**
 * The script that installs the fake in a page; `handlerSource` is the source of an object of
 * handlers, which run inside the page and so use only their arguments.
 * @param {FakeNativeConfig} config
 * @param {string} handlerSource
 */
export function fakeNativeScript(config, handlerSource) {
  return `(${defineFakeNative.toString()})(${JSON.stringify(completed(config))}, ${handlerSource});`;
}

/**
 * A command's failure as the shell delivers it: a rejection with the failure text alone.
 * @param {string} text
 * @returns {Promise<never>}
 */
export const failure = (text) => Promise.reject(text);

/** Lets every promise that is already settled run its callbacks. */
export const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

/**
 * Sent into pages as source text, so it refers to nothing outside itself.
 * @param {FakeNativeConfig & { fields: string[], ppsspp: Record<string, unknown> }} config
 * @param {Record<string, Handler>} handlers
 * @returns {FakeNative}
 */
function defineFakeNative(config, handlers) {
  const emptyState = Object.fromEntries(config.fields.map((field) => [field, null]));
  const json = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const listeners = new Map();
  let nextId = 1;

  /** @type {Record<string, Handler>} */
  const builtIn = {
    get_state: (_args, n) => ({ ...n.state }),
    set_state: (args, n) => {
      n.state = { ...emptyState, ...args.next };
      return null;
    },
    ppsspp_status: (_args, n) => ({ ...n.ppsspp }),
    list_save_backups: (_args, n) => n.backups,
    game_state: (_args, n) => ({ ...n.game }),
    check_for_update: (_args, n) => {
      if (!n.update)
        throw "Could not reach the release server: could not resolve host for url (https://releases.quorvale.example/installer/latest.json)";
      return n.update;
    },
    "plugin:app|version": (_args, n) => (n.version === null ? new Promise(() => {}) : n.version),
    "plugin:notification|is_permission_granted": () => false,
  };

  /** @type {FakeNative} */
  const native = {
    calls: [],
    handlers: { ...builtIn, ...handlers },
    state: { ...emptyState, ...config.state },
    ppsspp: { ...config.ppsspp },
    backups: config.backups ?? [],
    game: config.game ?? { running: false, inSession: false },
    update: config.update ?? null,
    version: config.version === undefined ? "0.13.1" : config.version,
    data: config.data ?? {},
    emit(event, payload) {
      for (const l of [...listeners.values()]) if (l.event === event) l.handler(payload);
    },
    count: (name) => native.calls.filter((c) => c.name === name).length,
    notifications: [],
    permissionRequests: 0,
    speech: { spoken: [], cancels: 0 },
    finishSpeech: () => {},
  };
  fakeNotifications();
  fakeSpeech();

  window.__qvCalls = native.calls;
  window.__qvNative = native;
  window.__QV__ = {
    invoke(name, args) {
      native.calls.push({ name, args: json(args ?? {}) });
      const handler = native.handlers[name];
      if (!handler) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(handler(args ?? {}, native)).then(json, (e) =>
          Promise.reject(failureText(e)),
        );
      } catch (e) {
        return Promise.reject(failureText(e));
      }
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(id) {
      listeners.delete(id);
    },
    emit: (event, payload) => native.emit(event, payload),
  };
  function fakeNotifications() {
    const view =
      config.notification === undefined
        ? { permission: "default", answer: "denied" }
        : config.notification;
    let fake;
    if (view !== null) {
      let permission = view.permission;
      fake = class Notification {
        static get permission() {
          return permission;
        }
        static requestPermission() {
          native.permissionRequests += 1;
          if (view.answer !== "default") permission = view.answer;
          return Promise.resolve(view.answer);
        }
        constructor(title, options) {
          native.notifications.push({ title, body: options?.body });
        }
      };
    }
    Object.defineProperty(window, "Notification", {
      value: fake,
      configurable: true,
      writable: true,
    });
  }

  function fakeSpeech() {
    if (config.speech === false) {
      if (typeof Window !== "undefined") delete Window.prototype.speechSynthesis;
      Object.defineProperty(window, "speechSynthesis", { value: undefined, configurable: true });
      return;
    }
    const utterances = [];
    const synth = {
      speak(utterance) {
        utterances.push(utterance);
        native.speech.spoken.push({ text: utterance.text, rate: utterance.rate });
      },
      cancel() {
        native.speech.cancels += 1;
      },
    };
    native.finishSpeech = (i, error) => {
      const u = utterances.at(i);
      (error ? u.onerror : u.onend)?.(new Event(error ? "error" : "end"));
    };
    Object.defineProperty(window, "speechSynthesis", { value: synth, configurable: true });
  }

  // The shell rejects with the failure text alone.
  function failureText(e) {
    return typeof e === "string" ? e : String(e && e.message ? e.message : e);
  }
  return native;
}
