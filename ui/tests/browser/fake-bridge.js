// A fake native side for browser tests, installed before the page's scripts run.
//
// `installFakeBridge(config, handlers)` defines window.__QV__ with a small in-memory native
// side: a settings record (`config.state`), replies scripted per command (`handlers[name]`
// is a function (args, native) returning a value, or throwing/rejecting with the failure
// text), a call log (window.__qvCalls), and `emit` to deliver events to the page's listeners.
// Commands without a handler answer as the real program does for the common ones, from the
// in-memory native side: get_state, set_state, ppsspp_status (`config.ppsspp`, which the rig
// completes from fixtures.mjs), list_save_backups (`config.backups`), game_state
// (`config.game`), check_for_update (`config.update`, else the release server is unreachable),
// plugin:app|version (`config.version`, "0.13.1" by default; null never answers); any other
// command rejects with "Command NAME not found".
function installFakeBridge(config, handlers) {
  const emptyState = {
    cleanIso: null,
    patchedIso: null,
    packageDir: null,
    patchVersion: null,
    nickname: null,
    lobbyAddress: null,
    limitRepeatChallenges: null,
    soundsEnabled: null,
    musicEnabled: null,
    ppssppExe: null,
    saveResetFor: null,
    lobbyMusicEnabled: null,
    chatFilter: null,
  };
  const native = {
    state: { ...emptyState, ...(config.state || {}) },
    ppsspp: { ...config.ppsspp },
    backups: config.backups || [],
    game: config.game || { running: false, inSession: false },
    update: config.update || null,
    version: config.version === undefined ? "0.13.1" : config.version,
    data: config.data || {},
  };
  const listeners = new Map();
  let nextId = 1;
  const calls = [];
  window.__qvCalls = calls;
  window.__qvNative = native;

  const builtIn = {
    get_state: () => ({ ...native.state }),
    set_state: (args) => {
      native.state = { ...emptyState, ...args.next };
      return null;
    },
    ppsspp_status: () => ({ ...native.ppsspp }),
    list_save_backups: () => native.backups,
    game_state: () => ({ ...native.game }),
    check_for_update: () => {
      if (!native.update)
        throw "Could not reach the release server: could not resolve host for url (https://releases.quorvale.example/installer/latest.json)";
      return native.update;
    },
    "plugin:app|version": () => {
      if (native.version === null) return new Promise(() => {});
      return native.version;
    },
    "plugin:notification|is_permission_granted": () => false,
  };

  window.__QV__ = {
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const handler = handlers[name] || builtIn[name];
      if (!handler) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(handler(args ?? {}, native)).then((v) =>
          v === undefined ? null : JSON.parse(JSON.stringify(v)),
        );
      } catch (e) {
        return Promise.reject(typeof e === "string" ? e : String(e && e.message ? e.message : e));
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
    emit(event, payload) {
      for (const { event: e, handler } of [...listeners.values()])
        if (e === event) handler(payload);
    },
  };
}
