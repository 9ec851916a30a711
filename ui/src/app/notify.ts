// Desktop notifications, with the shell's notification plug-in answering while the view's own
// permission is still undecided. Nothing here ever reaches the page.
import {
  requestWebNotificationPermission,
  showWebNotification,
  webNotificationPermission,
} from "../shell/notifications";
import { isNotificationPermissionGranted } from "../shell/plugins";

export async function notifyUser(title: string, body: string): Promise<void> {
  try {
    const permission = webNotificationPermission();
    if (permission === null) return;
    let allowed: boolean;
    if (permission !== "default") allowed = permission === "granted";
    else allowed = await isNotificationPermissionGranted();
    if (!allowed) allowed = (await requestWebNotificationPermission()) === "granted";
    if (allowed) showWebNotification(title, body);
  } catch {
    // A notification is a courtesy; failing to show one is not worth a line on the page.
  }
}
