import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
// Every style sheet comes with the first screen, in this order (the shared sheet last, so it
// wins ties), although the screens that use the first three are fetched later.
import "./screens/activity/dashboard.css";
import "./components/RulesPanel.css";
import "./lobby/lobby.css";
import "./styles.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
