// The opener plug-in's script: adds webshell.opener and hands links meant for
// another window to the system's default handler. Only when the core script
// has defined window.webshell.
(function () {
  'use strict';
  const shell = window.webshell;
  if (!shell || !shell.core || shell.opener) return;
  const invoke = shell.core.invoke;

  shell.opener = {
    openUrl: function (url) { return invoke('opener.open_url', { url: String(url) }); },
    revealItemInDir: function (path) { return invoke('opener.reveal_item_in_dir', { path: String(path) }); },
  };

  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  // The address to hand to the system for this click, or null when the web
  // view keeps the click.
  function linkToOpen(event) {
    if (event.defaultPrevented) return null;
    if (event.button !== 0 || event.metaKey || event.altKey) return null;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    let anchor = null;
    for (const node of path) {
      if (node && typeof node.tagName === 'string' && node.tagName.toLowerCase() === 'a') {
        anchor = node;
        break;
      }
    }
    if (!anchor) return null;
    const raw = typeof anchor.href === 'string' ? anchor.href : anchor.getAttribute && anchor.getAttribute('href');
    if (!raw) return null;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
    let url;
    try {
      url = new URL(raw);
    } catch (error) {
      return null;
    }
    return schemes.indexOf(url.protocol) === -1 ? null : raw;
  }

  // On the window, in the bubbling phase: the page's own handlers have run
  // and may have cancelled the click.
  window.addEventListener('click', function (event) {
    const url = linkToOpen(event);
    if (url === null) return;
    event.preventDefault();
    shell.opener.openUrl(url).catch(function () {});
  });
})();
