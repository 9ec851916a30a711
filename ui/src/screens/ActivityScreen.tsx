import type { LobbyStats } from "../shell/types";

export interface ActivityScreenProps {
  stats: LobbyStats | null;
  loading: boolean;
  error: string | null;
  onRefresh: () => void;
  /** Back to the menu, and nothing else. */
  onBack: () => void;
}

/** Lobby Activity, the statistics dashboard. */
export function ActivityScreen(_props: ActivityScreenProps) {
  return <section className="panel" />;
}
