// Drives the bridge for the shell's GUI tests; results land in window globals
// the tests poll.
window.labelAtStart = window.__KESTRO_WINDOW_LABEL__;
window.events = [];
window.calls = {};
window.storageEvents = [];
window.channelReady = false;
window.answers = [];
var nextId = 1;
var pending = {};
addEventListener("storage", function (e) { window.storageEvents.push([e.key, e.newValue]); });
new QWebChannel(qt.webChannelTransport, function (channel) {
  window.bridge = channel.objects.bridge;
  bridge.resolved.connect(function (id, ok, payload) {
    window.answers.push([id, ok, JSON.parse(payload)]);
    var p = pending[id];
    delete pending[id];
    if (p) (ok ? p.resolve : p.reject)(JSON.parse(payload));
  });
  bridge.event.connect(function (name, payload) { window.events.push([name, JSON.parse(payload)]); });
  window.channelReady = true;
});
// Sends the argument text as it is, so a test can put what no JSON.stringify would make on the wire.
window.callRaw = function (key, cmd, argsText) {
  window.calls[key] = undefined;
  var id = nextId++;
  pending[id] = {
    resolve: function (v) { window.calls[key] = { ok: true, value: v }; },
    reject: function (e) { window.calls[key] = { ok: false, value: e }; },
  };
  bridge.invoke(id, cmd, argsText);
};
// Calls invoke with these values as they are, however many and of whatever kind.
window.invokeWith = function (values) { bridge.invoke.apply(bridge, values); };
window.call = function (key, cmd, args) { window.callRaw(key, cmd, JSON.stringify(args || {})); };
window.nested = function (depth) { return "[".repeat(depth) + "]".repeat(depth); };
window.xhr = function (key, url) {
  window.calls[key] = undefined;
  var r = new XMLHttpRequest();
  r.onload = function () { window.calls[key] = { ok: true, value: r.status + " " + r.responseText }; };
  r.onerror = function () { window.calls[key] = { ok: false, value: "error" }; };
  r.open("GET", url);
  r.send();
};
window.loadImage = function (key, url) {
  window.calls[key] = undefined;
  var img = new Image();
  img.onload = function () { window.calls[key] = { ok: true, value: "loaded" }; };
  img.onerror = function () { window.calls[key] = { ok: false, value: "error" }; };
  img.src = url;
};
