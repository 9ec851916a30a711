import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { recordSources } from "./scripts/page-sources.mjs";

export default defineConfig({
  plugins: [react(), recordSources()],
  base: "/",
  build: {
    outDir: "dist",
    // Every file the page uses stays its own entry of the embedded files.
    assetsInlineLimit: 0,
    emptyOutDir: true,
  },
  test: {
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    // Most tests check plain modules; a file that needs a DOM starts with the line
    // "// @vitest-environment jsdom".
    environment: "node",
  },
});
