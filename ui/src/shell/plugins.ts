// The shell's own operations ("plugin:" requests), answered by the shell, never by commands.
import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory: boolean;
  title?: string;
  filters?: DialogFilter[];
  /** The current choice, a file or a folder: the dialog opens in its folder (else at home). */
  defaultPath?: string;
}

/** A path, or null when the player cancelled. */
export const openDialog = (options: OpenDialogOptions) =>
  invoke<string | null>("plugin:dialog|open", { ...options, multiple: false });

export interface MessageDialogOptions {
  title: string;
  kind: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** The label of the button the player pressed. */
export const messageDialog = (message: string, options: MessageDialogOptions) =>
  invoke<string>("plugin:dialog|message", { message, ...options });

/** Opens an http, https, mailto or tel address in the system's handler. */
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

export const appVersion = () => invoke<string>("plugin:app|version");

export const isNotificationPermissionGranted = () =>
  invoke<boolean>("plugin:notification|is_permission_granted");
