import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./page.css";
// The screens' own sheets come with the first screen too, although the screens that use them
// are fetched later, so no screen is drawn unstyled for a moment. Their order does not matter:
// page.css puts the shared sheet in a lower cascade layer.
import "./screens/activity/dashboard.css";
import "./components/RulesPanel.css";
import "./lobby/lobby.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
