// The page is built into static files that the program embeds and serves from memory.
// The output folder is given by the build (PARIMONDE_WEB_OUT) so the source tree stays clean.
import { defineConfig } from "vitest/config";

export default defineConfig({
  base: "/",
  build: {
    outDir: process.env.PARIMONDE_WEB_OUT ?? "dist",
    emptyOutDir: true,
    sourcemap: true,
    // No inline data: every asset is a file the content-security policy admits as 'self'.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
