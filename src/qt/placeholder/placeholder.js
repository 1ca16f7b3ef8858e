// Shown until the real pages are built: names the window and counts monitor updates.
(function () {
  var label = window.__KESTRO_WINDOW_LABEL__ || "?";
  var status = document.getElementById("status");
  status.textContent = "Orvika (" + label + ")";
  if (typeof QWebChannel === "undefined" || typeof qt === "undefined") return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var updates = 0;
    channel.objects.bridge.event.connect(function (name) {
      if (name === "monitor-update") status.textContent = "Orvika (" + label + "): " + (++updates) + " updates";
    });
  });
})();
