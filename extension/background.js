"use strict";
// Hands downloads to Corvane through its native-messaging host (corvane-native-host),
// which applies the user's capture rules and reaches the running Corvane, or starts it.
// Whenever the host is missing, fails or leaves a link alone, the browser goes on
// with the download itself: a link is never lost.
//
// Chromium (Manifest V3) holds each download in downloads.onDeterminingFilename until
// the host has answered, then cancels and erases the ones Corvane took. Firefox asks
// from a blocking webRequest listener and cancels the response before a download
// exists.

const api = typeof browser !== "undefined" ? browser : chrome;
const HOST = "org.example.corvane";
const MENU_ID = "download-with-corvane";

// What the browser sends for url: "name=value; ..." as its Cookie header would.
async function cookiesFor(url) {
  try {
    const cookies = await api.cookies.getAll({ url });
    return cookies.map((cookie) => `${cookie.name}=${cookie.value}`).join("; ");
  } catch (error) {
    return "";
  }
}

function baseName(path) {
  return (path || "").split(/[\\/]/).pop();
}

function isDownloadUrl(url) {
  return /^(https?|ftp):\/\//i.test(url || "");
}

// Asks the host; resolves to true only when Corvane took the link.
async function offer(request) {
  try {
    const answer = await api.runtime.sendNativeMessage(HOST, {
      userAgent: navigator.userAgent,
      ...request,
    });
    if (!answer || !answer.taken)
      console.info("Corvane: left to the browser:", request.url, answer && answer.reason);
    return Boolean(answer && answer.taken);
  } catch (error) {
    console.info("Corvane: the host is not available, the browser keeps the download:", error.message);
    return false;
  }
}

// ---- Chromium: hold the download while the host decides ----------------------------
function watchChromiumDownloads() {
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    const url = item.finalUrl || item.url;
    if (!isDownloadUrl(url) || item.byExtensionId === api.runtime.id)
      return false; // ours (a fallback of the menu) or nothing Corvane fetches
    (async () => {
      const taken = await offer({
        url,
        referrer: item.referrer || "",
        cookies: await cookiesFor(url),
        fileName: baseName(item.filename),
      });
      if (taken) {
        try {
          await api.downloads.cancel(item.id);
          await api.downloads.erase({ id: item.id });
        } catch (error) {
          console.info("Corvane: could not remove the browser's copy:", error.message);
        }
      }
      try {
        suggest();
      } catch (error) {
        // the download is gone already
      }
    })();
    return true; // suggest comes later
  });
}

// ---- Firefox: decide when the answer's headers arrive ------------------------------
function watchFirefoxResponses() {
  const sent = new Map(); // requestId -> the request's headers
  const filter = { urls: ["<all_urls>"], types: ["main_frame", "sub_frame"] };
  const header = (headers, name) =>
    (headers || []).find((h) => h.name.toLowerCase() === name)?.value || "";

  api.webRequest.onSendHeaders.addListener((details) => {
    sent.set(details.requestId, details.requestHeaders);
  }, filter, ["requestHeaders"]);
  const forget = (details) => sent.delete(details.requestId);
  api.webRequest.onCompleted.addListener(forget, filter);
  api.webRequest.onErrorOccurred.addListener(forget, filter);

  api.webRequest.onHeadersReceived.addListener(async (details) => {
    const requestHeaders = sent.get(details.requestId);
    sent.delete(details.requestId);
    if (details.statusCode !== 200 && details.statusCode !== 206)
      return {};
    if (!isDownloadUrl(details.url) || !looksLikeDownload(details.responseHeaders))
      return {};
    const disposition = header(details.responseHeaders, "content-disposition");
    const taken = await offer({
      url: details.url,
      referrer: header(requestHeaders, "referer"),
      cookies: header(requestHeaders, "cookie") || (await cookiesFor(details.url)),
      userAgent: header(requestHeaders, "user-agent") || navigator.userAgent,
      fileName: fileNameOf(disposition),
    });
    return taken ? { cancel: true } : {};
  }, filter, ["blocking", "responseHeaders"]);

  // Pages the browser shows itself are no downloads; everything else is offered.
  function looksLikeDownload(headers) {
    if (/^\s*attachment/i.test(header(headers, "content-disposition")))
      return true;
    const type = header(headers, "content-type").split(";")[0].trim().toLowerCase();
    return !["text/html", "application/xhtml+xml", "text/plain", "application/json", "text/xml",
      "application/xml"].includes(type) && !type.startsWith("image/");
  }

  function fileNameOf(disposition) {
    const encoded = /filename\*\s*=\s*[^']*'[^']*'([^;]+)/i.exec(disposition);
    if (encoded) {
      try {
        return baseName(decodeURIComponent(encoded[1].trim()));
      } catch (error) {
        // fall back to the plain parameter
      }
    }
    const plain = /filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(disposition);
    return plain ? baseName((plain[2] ?? plain[1]).trim()) : "";
  }
}

// ---- Both: the link's context menu --------------------------------------------------
function addLinkMenu() {
  const create = () =>
    api.contextMenus.create({ id: MENU_ID, title: "Download with Corvane", contexts: ["link"] }, () => {
      void api.runtime.lastError; // already there after a restart of the worker
    });
  Promise.resolve(api.contextMenus.removeAll()).then(create, create);
  api.contextMenus.onClicked.addListener(async (info, tab) => {
    if (info.menuItemId !== MENU_ID)
      return;
    const url = info.linkUrl;
    const modifiers = info.modifiers || [];
    const taken = isDownloadUrl(url) && await offer({
      url,
      referrer: info.pageUrl || (tab && tab.url) || "",
      cookies: await cookiesFor(url),
      ctrl: modifiers.includes("Ctrl"),
      alt: modifiers.includes("Alt"),
      force: true,
    });
    if (!taken)
      api.downloads.download({ url }); // the browser fetches it after all
  });
}

if (api.downloads && api.downloads.onDeterminingFilename)
  watchChromiumDownloads();
else
  watchFirefoxResponses();
addLinkMenu();

// Lets a page of this extension (or a test) know that the listeners above are in place.
api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message && message.type === "corvane-status")
    sendResponse({ ready: true });
});
