// Keeps the page's own files, so that the game plays offline after the first visit.
//
// Network first: while the server answers, every file comes from it (asked
// again, not from the browser's cache), so a new build is taken at the first
// load after it is served, and the copy kept here is brought up to date.
// Without a network, the kept copy answers. Only the page's own files are
// kept: a test run (index.html?script=...), its script and anything else the
// page asks for go to the network alone.
'use strict';

const keptFiles = ['index.html', 'korvantis.js', 'korvantis.wasm', 'manifest.webmanifest', 'art/text_glyphs.png',
                   'icons/korvantis-32.png', 'icons/korvantis-192.png', 'icons/korvantis-512.png'];
const cacheName = 'korvantis';
const folder = new URL('./', self.location).href;

// The kept file a request asks for, or null: the page itself under any
// query but a script's, and the files beside it.
function keptFileOf(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  if (!url.href.startsWith(folder)) return null;
  const name = url.pathname.slice(new URL(folder).pathname.length) || 'index.html';
  if (!keptFiles.includes(name)) return null;
  if (name === 'index.html' && url.searchParams.has('script')) return null;
  if (name !== 'index.html' && url.search !== '') return null;
  return name;
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(keptFiles.map((name) => new Request(name, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const name = keptFileOf(event.request);
  if (name === null) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    try {
      const response = await fetch(event.request.url, { cache: 'no-cache' });
      if (response.ok) {
        await cache.put(name, response.clone());
        return response;
      }
      const kept = await cache.match(name);
      return kept || response;
    } catch (error) {
      const kept = await cache.match(name);
      if (kept) return kept;
      throw error;
    }
  })());
});
