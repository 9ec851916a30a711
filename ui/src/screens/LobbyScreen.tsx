export interface LobbyScreenProps {
  onBack: () => void;
  onUpdateLauncher: () => void;
  saveResetPending: boolean;
  patchOutdated: boolean;
  onGoToUpdate: () => void;
  /** The name field, else the emulator's nickname, else the empty text. */
  nickname: string;
  savedAddress: string | null;
  patchedIso: string | null;
  /** Reported after each successful connect with the address used. */
  onAddressChange: (address: string) => void;
  limitRepeatChallenges: boolean;
  onLimitRepeatChallengesChange: (on: boolean) => void;
  chatFilter: boolean;
  onChatFilterChange: (on: boolean) => void;
  lobbyMusicEnabled: boolean;
  onLobbyMusicEnabledChange: (on: boolean) => void;
  soundsEnabled: boolean;
  onSoundsEnabledChange: (on: boolean) => void;
  /** Page-wide services the lobby view uses. */
  notifyUser: (title: string, body: string) => void;
  flashTaskbar: (on?: boolean) => void;
}

/** The lobby view. */
export function LobbyScreen(_props: LobbyScreenProps) {
  return <section className="panel" />;
}
