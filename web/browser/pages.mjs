// Opening the app's pages as one of the shell's windows would, with or without a stand-in for its channel.

// A stand-in for the shell's channel: records commands, answers them with null, and can raise events.
export const fakeChannel = (label) => `
  window.__KESTRO_WINDOW_LABEL__ = ${JSON.stringify(label)};
  window.__calls = [];
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (transport, cb) {
    const resolved = [], events = [];
    const bridge = {
      invoke(id, cmd, args) {
        window.__calls.push({ cmd, args: JSON.parse(args) });
        const answer = JSON.stringify((window.__answers && window.__answers[cmd]) ?? null);
        setTimeout(() => resolved.forEach((f) => f(id, true, answer)), 0);
      },
      resolved: { connect: (f) => resolved.push(f) },
      event: { connect: (f) => events.push(f) },
    };
    window.__emit = (name, payload) => events.forEach((f) => f(name, JSON.stringify(payload)));
    setTimeout(() => cb({ objects: { bridge } }), 0);
  };
`

export async function openPage(browser, origin, label, { channel = false, init = '', viewport = null } = {}) {
  const page = await browser.newPage(viewport ? { viewport } : {})
  if (init) await page.addInitScript(init)
  const problems = []
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`))
  await page.addInitScript(channel ? fakeChannel(label) : `window.__KESTRO_WINDOW_LABEL__ = ${JSON.stringify(label)}`)
  await page.goto(`${origin}/`)
  return { page, problems }
}
