// Test-only content script: marks the gate page once the extension's background
// answers, so the page navigates only after the download listeners are in place.
(async () => {
  if (location.pathname !== "/gate")
    return;
  const api = typeof browser !== "undefined" ? browser : chrome;
  for (;;) {
    try {
      const answer = await api.runtime.sendMessage({ type: "corvane-status" });
      if (answer && answer.ready)
        break;
    } catch (error) {
      // the background is still starting
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  document.documentElement.dataset.corvaneReady = "1";
})();
