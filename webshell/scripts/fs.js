// The file-system plug-in's script: adds webshell.fs, thin wrappers over the
// plug-in's commands. Only when the core script has defined window.webshell.
(function () {
  'use strict';
  const shell = window.webshell;
  if (!shell || !shell.core || shell.fs) return;
  const invoke = shell.core.invoke;

  // The commands read their flags ("recursive", "append", …) beside their
  // paths, so a call's options go at the top level of its arguments; the
  // paths are set last and an option cannot stand in for one.
  function call(command, options, args) {
    const flags = options !== null && typeof options === 'object' ? options : {};
    return invoke('fs.' + command, Object.assign({}, flags, args));
  }

  // Bytes travel as an array of numbers; a text as its UTF-8 bytes. An
  // ArrayBuffer, a typed array or a DataView gives the bytes it covers (a
  // view: its own offset and length, whatever its element type); an array
  // goes as it is, for the plug-in to check. Anything else is no data: null.
  function bytes(data) {
    if (typeof data === 'string') return data;
    if (Array.isArray(data)) return data;
    if (ArrayBuffer.isView(data)) return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    const kind = Object.prototype.toString.call(data);
    if (kind === '[object ArrayBuffer]' || kind === '[object SharedArrayBuffer]') return Array.from(new Uint8Array(data));
    return null;
  }

  shell.fs = {
    copyFile: function (fromPath, toPath, options) { return call('copy_file', options, { from: fromPath, to: toPath }); },
    exists: function (path, options) { return call('exists', options, { path: path }); },
    mkdir: function (path, options) { return call('mkdir', options, { path: path }); },
    readDir: function (path, options) { return call('read_dir', options, { path: path }); },
    readFile: function (path, options) {
      return call('read_file', options, { path: path }).then(function (data) { return new Uint8Array(data); });
    },
    readTextFile: function (path, options) { return call('read_text_file', options, { path: path }); },
    writeFile: function (path, data, options) {
      const content = bytes(data);
      // Refused here, before the call: nothing is written.
      if (content === null) {
        return Promise.reject('writeFile: data must be text, an ArrayBuffer, a typed array, a DataView or an array of bytes');
      }
      return call('write_file', options, { path: path, data: content });
    },
    writeTextFile: function (path, data, options) { return call('write_text_file', options, { path: path, data: String(data) }); },
    remove: function (path, options) { return call('remove', options, { path: path }); },
    rename: function (oldPath, newPath, options) { return call('rename', options, { oldPath: oldPath, newPath: newPath }); },
    stat: function (path, options) { return call('stat', options, { path: path }); },
  };
})();
