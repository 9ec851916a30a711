// Desktop notifications through the web Notification API, with the shell's notification plug-in
// answering while the web permission is still undecided. Nothing here ever reaches the page.
import { isNotificationPermissionGranted } from "../shell/plugins";

export async function notifyUser(title: string, body: string): Promise<void> {
  try {
    const api = globalThis.Notification;
    if (!api) return;
    let allowed: boolean;
    if (api.permission !== "default") allowed = api.permission === "granted";
    else allowed = await isNotificationPermissionGranted();
    if (!allowed) allowed = (await api.requestPermission()) === "granted";
    if (allowed) new api(title, { body });
  } catch {
    // A notification is a courtesy; failing to show one is not worth a line on the page.
  }
}
