// A screen kept out of the page's first script: its chunk of the embedded files is fetched when
// `preload` is called (right after the first screen is up) or when the screen is first drawn,
// whichever comes first. Once fetched it is drawn at once, like any other component; before
// that it draws nothing and shows itself as soon as its chunk has arrived.
import { useEffect, useState, type ComponentType } from "react";

export interface LazyScreen<P> {
  Screen: ComponentType<P>;
  preload: () => void;
}

export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreen<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const fetchChunk = () =>
    (loading ??= load().then((component) => {
      loaded = component;
      return component;
    }));

  function Screen(props: P) {
    const [, setArrived] = useState(loaded !== null);
    useEffect(() => {
      if (loaded) return;
      let shown = true;
      void fetchChunk().then(() => shown && setArrived(true));
      return () => {
        shown = false;
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : null;
  }

  return { Screen, preload: () => void fetchChunk() };
}
