import { useEffect, useState } from "react";
import { getState } from "./shell/commands";
import { appVersion } from "./shell/plugins";
import { failureText } from "./shell/bridge";

// The start page until the launcher's screens land: the program's name, its version from the
// shell, and whether the native side answered.
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [native, setNative] = useState<string>("Asking the launcher…");

  useEffect(() => {
    appVersion().then(setVersion, () => setVersion(null));
    getState().then(
      () => setNative("Settings loaded."),
      (e: unknown) => setNative(`Settings could not be read: ${failureText(e)}`),
    );
  }, []);

  return (
    <main className="start">
      <h1>Quorvale Launcher</h1>
      <p className="start__native">{native}</p>
      {version && <p className="start__version">v{version}</p>}
    </main>
  );
}
