// The shell's core script: defines window.webshell before the page's own
// scripts run. Calls go to the native side as web messages
// {key, id, cmd, args}; answers {id, ok, value | error} and event posts
// {event, id, handler, payload} come back as 'message' events of
// chrome.webview.
(function () {
  'use strict';
  if (window.webshell && window.webshell.core) return;
  // The key and the global object are only for documents the shell serves,
  // by the native side's rule: http, host corvindle.localhost, the default
  // port, no user name or password. location.origin alone would not do: an
  // about:blank frame inherits its creator's origin, and a blob: URL and a
  // URL with credentials both have the local origin.
  if (!servedByShell(location.href)) return;

  const key = __WEBSHELL_INVOKE_KEY__;
  const host = window.chrome && window.chrome.webview;
  const pending = new Map();
  let nextId = randomStart();
  // The native side drops a message larger than this (its UTF-8 bytes as
  // JSON) unanswered, so such a call is refused here, before it is sent.
  const maxMessageBytes = 8388608;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!host) {
        reject('the shell is not available');
        return;
      }
      const id = nextId++;
      const message = { key: key, id: id, cmd: String(cmd), args: args === undefined ? {} : args };
      try {
        if (jsonBytes(message) > maxMessageBytes) {
          reject('Command ' + message.cmd + ' not sent: the call is larger than ' + maxMessageBytes +
            ' bytes (8 MiB), the most a message to the shell may carry');
          return;
        }
        pending.set(id, { resolve: resolve, reject: reject });
        host.postMessage(message);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  // Call ids and handler numbers count up from a random start of this
  // document's own. The runtime may hand an earlier document's answer or post
  // to this one (the native side cannot always tell the documents apart in
  // time), and such a message must find nothing here; had every document
  // counted from 1, it would settle this document's call of the same id. The
  // start has 52 random bits, which leaves as many again to count up through
  // while every number stays an integer that JSON and the native side carry
  // exactly (at most 2^53 - 1).
  function randomStart() {
    const words = crypto.getRandomValues(new Uint32Array(2));
    return (words[0] & 0xFFFFF) * 0x100000000 + words[1] + 1;
  }

  // The size of `value` as the native side reads it: JSON, in UTF-8 (a lone
  // surrogate is escaped by JSON.stringify, so the encoding loses nothing).
  function jsonBytes(value) {
    return new TextEncoder().encode(JSON.stringify(value)).length;
  }

  // Events. The native side knows a listener's handler by a number of this
  // document's; its listeners end with the document, and so do these.
  const handlers = new Map();  // number → { event, fn, id (once listen answered) }
  let nextHandler = randomStart();

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('the event handler is not a function');
    const number = nextHandler++;
    const entry = { event: String(event), fn: handler, id: undefined };
    handlers.set(number, entry);
    return invoke('event.listen', { event: entry.event, handler: number }).then(function (id) {
      entry.id = id;
      let listening = true;
      return function unlisten() {
        if (!listening) return Promise.resolve(null);
        listening = false;
        handlers.delete(number);
        return invoke('event.unlisten', { event: entry.event, id: id });
      };
    }, function (error) {
      handlers.delete(number);
      throw error;
    });
  }

  function eventArgs(event, payload) {
    return payload === undefined ? { event: String(event) } : { event: String(event), payload: payload };
  }

  // A post calls only the handler it names, and only for the event that
  // handler listens to with the listener that listen answered: a post meant
  // for a document gone names a handler number this one does not have.
  function deliver(post) {
    const entry = handlers.get(post.handler);
    if (!entry || entry.event !== post.event) return;
    if (entry.id !== undefined && entry.id !== post.id) return;
    try {
      entry.fn({ event: post.event, id: post.id, payload: post.payload });
    } catch (error) {
      // Reported as the page's own uncaught error; the other posts go on.
      setTimeout(function () { throw error; });
    }
  }

  if (host) {
    host.addEventListener('message', function (event) {
      const message = event.data;
      if (!message || typeof message !== 'object') return;
      // Event posts carry an "id" of their own (the listener's), which may
      // equal a pending call's: only an answer settles a call.
      if ('event' in message) {
        deliver(message);
        return;
      }
      if (typeof message.ok !== 'boolean' || !pending.has(message.id)) return;
      const call = pending.get(message.id);
      pending.delete(message.id);
      if (message.ok === true) call.resolve(message.value);
      else call.reject(message.error);
    });
  }

  // The calling window: the native side knows which window a message came
  // from, so the object needs no label of its own.
  const currentWindow = {
    minimize: function () { return invoke('window.minimize', {}); },
    close: function () { return invoke('window.close', {}); },
    startDragging: function () { return invoke('window.start_dragging', {}); },
    toggleMaximize: function () { return invoke('window.internal_toggle_maximize', {}); },
    show: function () { return invoke('window.show', {}); },
    hide: function () { return invoke('window.hide', {}); },
    setFocus: function () { return invoke('window.set_focus', {}); },
  };

  window.webshell = {
    core: { invoke: invoke },
    window: { current: function () { return currentWindow; } },
    event: {
      // Resolves to a function that stops listening.
      listen: listen,
      emit: function (event, payload) { return invoke('event.emit', eventArgs(event, payload)); },
      emitTo: function (target, event, payload) {
        const args = eventArgs(event, payload);
        args.target = target;
        return invoke('event.emit_to', args);
      },
    },
  };

  // The drag region: a press of the left button inside an element marked
  // data-webshell-drag-region moves the window, a double click toggles
  // maximisation; presses on controls inside the region stay theirs.
  const controls = 'button, input, select, textarea, a[href], [contenteditable=""], [contenteditable="true"]';
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    const target = event.target;
    if (!target || typeof target.closest !== 'function') return;
    const region = target.closest('[data-webshell-drag-region]');
    if (!region) return;
    const control = target.closest(controls);
    if (control && region.contains(control)) return;
    event.preventDefault();
    if (event.detail === 2) currentWindow.toggleMaximize();
    else currentWindow.startDragging();
  });

  function servedByShell(href) {
    let url;
    try {
      url = new URL(href);
    } catch (error) {
      return false;
    }
    return url.protocol === 'http:' && url.origin === 'http://corvindle.localhost' &&
      url.username === '' && url.password === '';
  }
})();
