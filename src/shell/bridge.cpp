/*
 * Joins the page's JavaScript to the program over QWebChannel. The shim numbers each call, keeps
 * its promise under that number and sends the arguments as JSON text, long ones through invokePart
 * before the closing invoke. Bridge checks the page's address, the command and the length on the
 * GUI thread, then leaves the work to the dispatcher on the runtime. The reply returns to the GUI
 * thread in parts, which the shim joins before it settles the promise of that number. Calls to
 * open or reveal something go to the launcher instead, and emit_event pushes events that belong to
 * no call.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "commands/dispatcher.h"
#include "core/log.h"
#include "shell/launcher.h"
#include "shell/url_rules.h"

namespace lumanto::shell {

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::bridge";

// The page-side shim. QWebChannel's client is kept local to the closure, so
// the page sees only window.__LUMANTO_HOST__.
constexpr const char* kShim = R"JS(
(function () {
  'use strict';
  // Every frame of the app's origin (an empty frame has its parent's) opens
  // windows without an opener; only the app's own page gets the host.
  if (window.origin !== 'app://localhost') return;
  function withoutOpener(w) {
    var d = Object.getOwnPropertyDescriptor(w, 'open');
    if (d && !d.configurable) return;  // done already (a frame's window outlives its first document)
    var nativeOpen = w.open;
    Object.defineProperty(w, 'open', {
      value: function open(url, target, features) {
        var f = features ? String(features) + ',noopener' : 'noopener';
        nativeOpen.call(w, url === undefined ? '' : url, target === undefined ? '_blank' : target, f);
        return null;
      },
      writable: false, enumerable: true, configurable: false
    });
  }
  // A new frame's first, empty document gets no script of ours, and the page
  // can reach its window in the same task (frames[0], window[0]), before any
  // hook on the frame element runs. So every insertion into a document of
  // this tree, every document.write and open, and every empty frame's
  // synchronous load walks the frames below this window and gives each one
  // of the app's origin the same open, and the same watch.
  var root = window;
  function sweep(w) {
    for (var i = 0; i < w.length; i++) {
      try {
        var child = w[i];
        if (child.origin !== 'app://localhost') continue;
        guard(child);
        sweep(child);
      } catch (e) { /* another origin: nothing to reach */ }
    }
  }
  function onChange() { sweep(root); }
  function guard(w) {
    withoutOpener(w);
    // addEventListener ignores a listener that is there already. On the
    // document: a frame's load event never reaches the window.
    w.document.addEventListener('DOMNodeInserted', onChange, true);
    w.document.addEventListener('load', onChange, true);
    var proto = w.Document && w.Document.prototype;
    if (!proto) return;
    ['write', 'writeln', 'open'].forEach(function (name) {
      var native = proto[name];
      if (typeof native !== 'function' || native.__lumantoWatched) return;
      var wrapped = function () {
        // document.open(url, name, features) is window.open.
        if (name === 'open' && arguments.length >= 3) return w.open(arguments[0], arguments[1], arguments[2]);
        try { return native.apply(this, arguments); } finally {
          // document.open drops the document's listeners: put them back.
          try { guard(w); onChange(); } catch (e) { /* gone */ }
        }
      };
      Object.defineProperty(wrapped, '__lumantoWatched', { value: true });
      Object.defineProperty(proto, name, { value: wrapped, writable: true, enumerable: true, configurable: true });
    });
  }
  guard(window);
  sweep(window);
  if (window !== window.top) return;
  // The frame element's getters too, for a frame reached through them.
  [window.HTMLIFrameElement, window.HTMLFrameElement, window.HTMLObjectElement].forEach(function (type) {
    if (!type) return;
    ['contentWindow', 'contentDocument'].forEach(function (key) {
      var d = Object.getOwnPropertyDescriptor(type.prototype, key);
      if (!d || !d.get) return;
      Object.defineProperty(type.prototype, key, {
        get: function () {
          var v = d.get.call(this);
          try { onChange(); } catch (e) { /* nothing to reach */ }
          return v;
        },
        enumerable: d.enumerable, configurable: false
      });
    });
  });
  // The page never leaves the app: a navigation elsewhere that the host is
  // not asked about (about:blank) is cancelled here.
  if (window.navigation && typeof window.navigation.addEventListener === 'function') {
    window.navigation.addEventListener('navigate', function (e) {
      var to;
      try { to = new URL(e.destination.url); } catch (err) { to = null; }
      if (to && to.protocol === 'about:' && e.cancelable) {
        e.preventDefault();
        console.warn('navigation refused: ' + e.destination.url);
      }
    });
  }
  if (location.protocol !== 'app:' || location.host !== 'localhost') return;
  if (window.__LUMANTO_HOST__ || typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var QWebChannel = (function () { var module = undefined; var exports = undefined;
%QWEBCHANNEL%
    ; return QWebChannel; })();
  var label = %LABEL%;
  var maxRequest = %MAXREQUEST%, tooLarge = %TOOLARGE%;
  var bridge = null, queue = [], pending = new Map(), listeners = new Map();
  var nextCall = 1, nextListener = 1;

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.lumanto;
    try { performance.mark('lumanto-host-ready'); } catch (e) { /* no timeline */ }
    bridge.repliedPart.connect(function (id, part) {
      var p = pending.get(id);
      if (p) (p.parts || (p.parts = [])).push(part);
    });
    bridge.replied.connect(function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (p.parts) value = p.parts.join('') + value;
      if (!ok) { p.reject(value); return; }
      var parsed;
      try { parsed = JSON.parse(value); } catch (e) { p.reject(String(e)); return; }
      p.resolve(parsed);
    });
    bridge.event.connect(function (name, payload) {
      var byId = listeners.get(name);
      if (!byId || byId.size === 0) return;
      var value;
      try { value = JSON.parse(payload); } catch (e) { return; }
      Array.from(byId.entries()).forEach(function (entry) {
        try { entry[1]({ event: name, payload: value, id: entry[0] }); }
        catch (e) { console.error(e); }
      });
    });
    var waiting = queue; queue = null;
    waiting.forEach(function (send) { send(); });
  });

  function call(method, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      var send = function () { bridge[method].apply(bridge, [id].concat(args)); };
      if (bridge) send(); else queue.push(send);
    });
  }

  // A large argument text goes in parts, each its own message with a turn of
  // the page in between, so that the calls sent meanwhile are not queued
  // behind the whole text on either side.
  var PART = 65536;
  var turn = (function () {
    var ch = new MessageChannel(), waiting = [];
    ch.port1.onmessage = function () { var next = waiting.shift(); if (next) next(); };
    return function () { return new Promise(function (r) { waiting.push(r); ch.port2.postMessage(0); }); };
  })();
  function invokeInParts(cmd, text) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      var at = 0;
      var next = function () {
        var end = Math.min(text.length, at + PART);
        // A surrogate pair is never split between two parts.
        var c = text.charCodeAt(end - 1);
        if (end < text.length && c >= 0xd800 && c <= 0xdbff) end -= 1;
        var part = text.slice(at, end);
        at = end;
        if (at >= text.length) { bridge.invoke(id, cmd, part); return; }
        bridge.invokePart(id, part);
        turn().then(next);
      };
      if (bridge) next(); else queue.push(next);
    });
  }

  var host = {
    label: label,
    invoke: function (cmd, args) {
      var text;
      try { text = args === undefined || args === null ? '{}' : JSON.stringify(args); }
      catch (e) { return Promise.reject(String(e)); }
      if (text === undefined) text = '{}';
      // Refused here as the host would refuse it: a call that large is
      // never sent.
      if (text.length > maxRequest) return Promise.reject(tooLarge.replace('%CMD%', String(cmd)));
      if (text.length > PART) return invokeInParts(String(cmd), text);
      return call('invoke', [String(cmd), text]);
    },
    listen: function (event, handler) {
      if (typeof handler !== 'function') return Promise.reject('handler must be a function');
      var name = String(event), id = nextListener++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, handler);
      return Promise.resolve(function unlisten() {
        var byId = listeners.get(name);
        if (byId) byId.delete(id);
      });
    },
    opener: Object.freeze({
      openUrl: function (url) { return call('openUrl', [String(url)]); },
      revealItemInDir: function (path) { return call('revealItemInDir', [String(path)]); }
    }),
    shell: Object.freeze({
      open: function (address) { return call('shellOpen', [String(address)]); }
    })
  };
  Object.defineProperty(window, '__LUMANTO_HOST__', {
    value: Object.freeze(host), writable: false, enumerable: false, configurable: false
  });
})();
)JS";

// Counted in UTF-16 units, not bytes. The shim cuts its own texts by PART, but each side just
// joins what arrives, so the two sizes need not agree.
constexpr qsizetype kReplyPart = 65536;

// What is left of one reply, shared by the turns that send it. `at` is the offset of the first
// unit not yet sent; it never points into the middle of a surrogate pair.
struct PendingReply {
  QPointer<Bridge> self;
  int id;
  bool ok;
  QString text;
  qsizetype at = 0;
};

// One part of a reply per GUI-thread turn, so that other calls' replies and
// events pass in between the parts of a large one.
void post_reply_part(std::shared_ptr<PendingReply> reply) {
  // The application object lives on the GUI thread, so the lambda runs there whichever thread
  // posts it. The queued connection matters on the GUI thread too: a direct call would send all
  // the parts in one turn.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [reply] {
        // The bridge can be destroyed between two turns; the rest of the reply is then dropped.
        if (!reply->self) return;
        // A text of 150000 units goes as two parts of 65536, then the last 18928 with `replied`. A
        // short text, or an empty one, takes this branch at once and sends no part.
        const qsizetype left = reply->text.size() - reply->at;
        if (left <= kReplyPart) {
          // `replied` must come last: on it the shim joins the parts it holds for the id, adds
          // this text and forgets the call. A part that came later would find no entry and be
          // lost.
          Q_EMIT reply->self->replied(reply->id, reply->ok, reply->at == 0 ? reply->text : reply->text.mid(reply->at));
          return;
        }
        qsizetype n = kReplyPart;
        // A surrogate pair stays in one part.
        if (reply->text.at(reply->at + n - 1).isHighSurrogate()) --n;
        // After a step back over a high surrogate the part has 65535 units, and the pair opens the
        // next one. `at` therefore moves by n, not by kReplyPart.
        Q_EMIT reply->self->repliedPart(reply->id, reply->text.mid(reply->at, n));
        reply->at += n;
        post_reply_part(reply);
      },
      Qt::QueuedConnection);
}

// From any thread.
void send_in_parts(QPointer<Bridge> self, int id, bool ok, QString text) {
  // The text is moved into the shared state, so a large reply is not copied on its way to the GUI
  // thread.
  post_reply_part(std::make_shared<PendingReply>(PendingReply{std::move(self), id, ok, std::move(text)}));
}

// Qt's own client for the channel, read from its resources. With an empty result the shim fails at
// `new QWebChannel` and stops before it defines window.__LUMANTO_HOST__, so the page runs without
// a host.
QString channel_client() {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!f.open(QIODevice::ReadOnly)) {
    log::error(kTarget, "qwebchannel.js is missing from Qt's resources");
    return {};
  }
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// The dispatcher and the launcher are kept as references and must outlive the bridge.
Bridge::Bridge(QWebEnginePage* page, commands::Dispatcher& dispatcher, Launcher& launcher,
               QObject* parent)
    : QObject(parent), page_(page), dispatcher_(dispatcher), launcher_(launcher) {}

// Fills in the shim's placeholders for one window. The label differs from window to window; the
// client is the same for all of them and is read once.
QWebEngineScript Bridge::page_script(const QString& label) {
  static const QString client = channel_client();
  // The label is written as JSON so that quotes and backslashes in it stay inside the script's
  // string. It is wrapped in a list because QJsonDocument takes an array or an object at the top,
  // not a bare string; the brackets are cut off again below.
  const QString label_json =
      QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{label}).toJson(QJsonDocument::Compact));
  QString source = QString::fromUtf8(kShim);
  source.replace(QStringLiteral("%QWEBCHANNEL%"), client);
  // ["main"] → "main"
  source.replace(QStringLiteral("%LABEL%"), label_json.mid(1, label_json.size() - 2));
  source.replace(QStringLiteral("%MAXREQUEST%"), QString::number(commands::kMaxRequestBytes));
  // "%CMD%" is passed as the command's name and stays in the text; the shim puts the real name
  // there. A call refused in the page thus reads the same as one refused by invoke.
  const QString too_large = QString::fromUtf8(
      QJsonDocument::fromVariant(QVariantList{QString::fromStdString(commands::request_too_large_text("%CMD%"))})
          .toJson(QJsonDocument::Compact));
  source.replace(QStringLiteral("%TOOLARGE%"), too_large.mid(1, too_large.size() - 2));
  QWebEngineScript script;
  script.setName(QStringLiteral("lumanto-host"));
  script.setSourceCode(source);
  // At document creation the shim runs before the page's own scripts, so they find the host and
  // the replaced window.open already in place.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The shim needs qt.webChannelTransport, which exists only in the world given to setWebChannel.
  // AppWindow::attach_page names the main world too; the two must stay the same.
  script.setWorldId(QWebEngineScript::MainWorld);
  // Frames need the shim for its window.open; it returns before defining the host when the window
  // is not the top one.
  script.setRunsOnSubFrames(true);
  return script;
}

// Asked first by each slot the page can call, and judged by the address the page has at that
// moment. The slots return without a reply on false, so the promise of such a call is never
// settled.
bool Bridge::from_app_page() const {
  const QUrl url = page_->url();
  if (is_app_url(url.scheme().toStdString(), url.host().toStdString())) return true;
  log::warn(kTarget, "call from a page outside the app refused",
            {{"url", url.toString().toStdString()}});
  return false;
}

// The payload must be valid JSON text: the shim parses it and drops an event it cannot parse.
// While the page is at another address the event is dropped too, without a log line, and it is not
// kept for later.
void Bridge::emit_event(const QString& name, const QString& payload_json) {
  if (!is_app_url(page_->url().scheme().toStdString(), page_->url().host().toStdString())) return;
  Q_EMIT event(name, payload_json);
}

// Collects the arguments of one call until invoke brings the last part. A text of 200000 units
// comes as three parts of 65536 here and the last 3392 through invoke. Parts are appended as they
// arrive, so they must come in order.
void Bridge::invokePart(int id, const QString& part) {
  if (!from_app_page()) return;
  // The first part of an id creates its empty entry. A text past the bound is set to one unit over
  // it; its content no longer matters, as that length alone makes invoke refuse the call.
  QString& text = parts_[id];
  // Past the bound the rest is not kept: the call is refused when it ends.
  if (text.size() + part.size() <= static_cast<qsizetype>(commands::kMaxRequestBytes) + 1)
    text += part;
  else
    text.resize(commands::kMaxRequestBytes + 1);
}

// Ends a call sent in parts, or is the whole call when the arguments were short. Refusals are
// answered at once on this thread; otherwise the reply comes later from the runtime, and the id
// lets the page match replies that arrive in another order.
void Bridge::invoke(int id, const QString& command, const QString& last_part) {
  if (!from_app_page()) return;
  QString args_json = last_part;
  if (auto it = parts_.find(id); it != parts_.end()) {
    args_json = std::move(it->second) + last_part;
    // The entry goes before the checks below, so a call refused by them leaves no text behind.
    parts_.erase(it);
  }
  // The command may finish after the window has closed, so the reply holds a guarded pointer and
  // not `this`.
  QPointer<Bridge> self(this);
  const std::string name = command.toStdString();
  // A success is sent as JSON, which the shim parses. An error that is a string goes as its bare
  // text, because the shim rejects the promise with it unparsed. In a success, bytes that are not
  // valid UTF-8 are replaced; without that handler dump would throw.
  auto reply = [self, id](bool ok, Json value) {
    // Runtime thread: the text is made here, the signal goes out on the GUI thread.
    QString text = ok ? QString::fromStdString(
                            value.dump(-1, ' ', false, Json::error_handler_t::replace))
                      : QString::fromStdString(value.is_string() ? value.get<std::string>()
                                                                 : value.dump());
    send_in_parts(self, id, ok, std::move(text));
  };
  // Looked up before the length is checked, so an unknown command is reported as such even when
  // its arguments are too long.
  if (dispatcher_.table().find(name) == nullptr) {
    Q_EMIT replied(id, false, QString::fromStdString(commands::not_found_text(name)));
    return;
  }
  // A UTF-8 text is never shorter than its UTF-16 one: a call over the bound
  // is refused here, before anything reads it.
  if (static_cast<std::size_t>(args_json.size()) > commands::kMaxRequestBytes) {
    // A text of exactly kMaxRequestBytes units still passes; one cut by invokePart is at least a
    // unit longer and ends here.
    Q_EMIT replied(id, false, QString::fromStdString(commands::request_too_large_text(name)));
    return;
  }
  // The text is converted and read on the runtime: a large call must not
  // hold the thread every other call and the window go through.
  commands::Dispatcher& dispatcher = dispatcher_;
  // The task takes the name and the arguments by value and does not touch the bridge, so the
  // window may close while it runs. The dispatcher is taken by reference and must outlive the
  // task.
  dispatcher.runtime().spawn([&dispatcher, name, args_json, reply = std::move(reply)]() mutable {
    dispatcher.dispatch_text(name, args_json.toStdString(), std::move(reply));
  });
}

// Answers the launcher calls. The shim parses a success as JSON, so "null" resolves the promise
// with null, where an empty text would reject it. These texts are short and go out in one signal,
// so this must run on the bridge's own thread.
void Bridge::answer(int id, const core::Result<void>& result) {
  if (result)
    Q_EMIT replied(id, true, QStringLiteral("null"));
  else
    Q_EMIT replied(id, false, QString::fromStdString(result.error().display()));
}

// Differs from shellOpen only in the rule the address must pass and in the refusal text; both end
// in launcher_.open, whose result is answered within the same call.
void Bridge::openUrl(int id, const QString& url) {
  if (!from_app_page()) return;
  if (!opener_url_allowed(url.toStdString())) {
    Q_EMIT replied(id, false, QStringLiteral("Not allowed to open url %1").arg(url));
    return;
  }
  answer(id, launcher_.open(url));
}

void Bridge::shellOpen(int id, const QString& address) {
  if (!from_app_page()) return;
  // This slot has its own rule, so a change to opener_url_allowed does not reach the addresses
  // opened from here.
  if (!shell_open_allowed(address.toStdString())) {
    Q_EMIT replied(id, false, QStringLiteral("Not allowed to open %1").arg(address));
    return;
  }
  answer(id, launcher_.open(address));
}

void Bridge::revealItemInDir(int id, const QString& path) {
  if (!from_app_page()) return;
  QPointer<Bridge> self(this);
  // The result comes through a callback, by which time the bridge may be gone; `self` is tested
  // before answer uses it, and the id is carried along to find the promise.
  launcher_.reveal(path, [self, id](core::Result<void> result) {
    if (self) self->answer(id, result);
  });
}

}  // namespace lumanto::shell
