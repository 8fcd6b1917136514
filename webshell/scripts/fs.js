// The file-system plug-in's script: adds webshell.fs, thin wrappers over the
// plug-in's commands. Only when the core script has defined window.webshell.
(function () {
  'use strict';
  const shell = window.webshell;
  if (!shell || !shell.core || shell.fs) return;
  const invoke = shell.core.invoke;
  function call(command, args) { return invoke('fs.' + command, args); }

  shell.fs = {
    copyFile: function (fromPath, toPath, options) { return call('copy_file', { fromPath: fromPath, toPath: toPath, options: options }); },
    exists: function (path, options) { return call('exists', { path: path, options: options }); },
    mkdir: function (path, options) { return call('mkdir', { path: path, options: options }); },
    readDir: function (path, options) { return call('read_dir', { path: path, options: options }); },
    readFile: function (path, options) { return call('read_file', { path: path, options: options }); },
    readTextFile: function (path, options) { return call('read_text_file', { path: path, options: options }); },
    writeFile: function (path, data, options) { return call('write_file', { path: path, data: Array.from(data), options: options }); },
    writeTextFile: function (path, data, options) { return call('write_text_file', { path: path, data: String(data), options: options }); },
    remove: function (path, options) { return call('remove', { path: path, options: options }); },
    rename: function (oldPath, newPath, options) { return call('rename', { oldPath: oldPath, newPath: newPath, options: options }); },
    stat: function (path, options) { return call('stat', { path: path, options: options }); },
  };
})();
