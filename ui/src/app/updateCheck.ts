// When the automatic update check runs, and what its reply does to the launcher offer.
import type { UpdateInfo } from "../shell/types";
import type { LauncherOffer } from "./state";

/** The automatic check repeats this often for the life of the page. */
export const UPDATE_CHECK_EVERY_MS = 30 * 60 * 1000;
/** An unforced check within this time of the last one is skipped. */
export const UPDATE_CHECK_MIN_GAP_MS = 5 * 60 * 1000;

/**
 * Whether a check may begin now. `last` is when the last check that was not skipped began, null
 * before the first, which always goes ahead; a forced check always goes ahead.
 */
export function updateCheckDue(now: number, last: number | null, force: boolean): boolean {
  return force || last === null || now - last >= UPDATE_CHECK_MIN_GAP_MS;
}

/**
 * The offer after a successful check: a newer launcher that the player has not dismissed in this
 * run replaces the offer; otherwise the offer shown stays, even when the reply no longer
 * reports one.
 */
export function offerAfterCheck(
  current: LauncherOffer | null,
  info: UpdateInfo,
  dismissed: string | null,
): LauncherOffer | null {
  const latest = info.launcherLatestVersion;
  if (info.launcherUpdateAvailable && latest !== null && latest !== dismissed)
    return { version: latest, current: info.launcherCurrentVersion };
  return current;
}

/** "Not now": the offered version is remembered for the rest of the run and the offer goes. */
export function dismissOffer(offer: LauncherOffer | null): {
  offer: null;
  dismissedLauncherVersion?: string;
} {
  return offer ? { offer: null, dismissedLauncherVersion: offer.version } : { offer: null };
}
