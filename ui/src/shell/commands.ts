// Typed wrappers of the program's own commands.
import { invoke } from "./bridge";
import type { LauncherState } from "./types";

export const getState = () => invoke<LauncherState>("get_state");
export const setState = (next: LauncherState) => invoke<null>("set_state", { next });
export const flashWindow = (on: boolean) => invoke<null>("flash_window", { on });
export const quitApp = () => invoke<null>("quit_app");
