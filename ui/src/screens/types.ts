import type { PageOps } from "../app/page";
import type { AppState } from "../app/state";

/** What `App` hands the screens it draws itself: the current state and the page's operations. */
export interface ScreenProps {
  state: AppState;
  ops: PageOps;
}
