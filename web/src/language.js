// uPlot formats its numbers in the browser's language, and a browser
// started under the POSIX locale may give that locale's name ("C", as
// WebKit does) for it, which Intl refuses: the chart library would fail as
// it loads and the page with it. Such a language is taken as English. This
// module is imported before the chart's.
try {
  new Intl.NumberFormat(navigator.language);
} catch {
  Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
}
