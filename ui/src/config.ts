// The page's build-time settings: addresses and names that a release fixes. The community's own
// hosts are not known to this build, so they sit under the reserved .example domain.

/** The community's web site. */
export const website = "https://quorvale.example";
/** The web site's domain name, as the menu shows it. */
export const websiteDomain = "quorvale.example";

/** The chat service the community and its hosting partner use. */
export const chatServiceName = "Discord";
/** Invitation to Quorvale's own chat server (a redirect kept on the community's site). */
export const chatInvite = "https://quorvale.example/chat";

/** The partner that hosts the netplay lobby and the ad-hoc relay. */
export const partnerName = "Ad Hoc Commons";
export const partnerWebsite = "https://adhoc-commons.example";
export const partnerChatInvite = "https://adhoc-commons.example/chat";

/** The lobby address the page offers when none is saved: a host and port 27400. */
export const defaultLobbyAddress = "lobby.quorvale.example:27400";

/** The emulator's download page, and its domain as busy texts name it. */
export const emulatorDownloadPage = "https://www.ppsspp.org/download/";
export const emulatorSiteDomain = "www.ppsspp.org";

/** The PvP Patch's changelog against the original game, on the community's site. */
export const patchChangelogPage = `${website}/ruleset/pvp-patch-changelog/`;
/** The community's page on the game's settings for online play. */
export const gameSettingsPage = `${website}/settings/`;

/** Outside reference pages on the game's mechanics, named by the report. */
export const referencePages = {
  battleMechanics: "https://tactics-guides.example/battle-mechanics",
  jobsAndAbilities: "https://tactics-guides.example/jobs-and-abilities",
  errata: "https://tactics-errata.example/war-of-the-lions",
} as const;

/** The Academy Live recordings on the video site, course 1 first. */
export const academyRecordings = [
  "https://video.example/quorvale/academy-live-1",
  "https://video.example/quorvale/academy-live-2",
  "https://video.example/quorvale/academy-live-3",
  "https://video.example/quorvale/academy-live-4",
  "https://video.example/quorvale/academy-live-5",
] as const;
