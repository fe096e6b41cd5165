#!/usr/bin/env node
// The browser of the end-to-end tests, named by $BROWSER so that xdg-open hands it the sign-in
// page: it opens the page and follows its redirects, as a browser whose user presses "Allow"
// would, ending at the app's loopback address.
const [url] = process.argv.slice(2);
const response = await fetch(url, { redirect: "follow" });
await response.text();
