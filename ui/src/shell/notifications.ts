// Desktop notifications through the view's web Notification API. The shell's own permission
// query is a plug-in operation (plugins.ts); deciding between the two is the page's (app/notify).

/** The view's web permission for notifications, or null when it has no Notification API. */
export function webNotificationPermission(): NotificationPermission | null {
  const api = window.Notification as typeof Notification | undefined;
  return api ? api.permission : null;
}

/** Asks the player through the view; the answer, or "denied" without a Notification API. */
export async function requestWebNotificationPermission(): Promise<NotificationPermission> {
  const api = window.Notification as typeof Notification | undefined;
  return api ? api.requestPermission() : "denied";
}

/** Shows one desktop notification; throws when the view refuses it. */
export function showWebNotification(title: string, body: string): void {
  new window.Notification(title, { body });
}
