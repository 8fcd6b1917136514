'use strict';

// Every text that follows the language, by language and key. Both tables hold
// the same keys in the same order; elements name theirs in data-i18n.
const i18n = {
  pt: {
    nav_setup: "Setup",
    nav_status: "Status",
    nav_about: "Sobre",
    setup_title: "Instalação do Corvindle",
    setup_desc: "Configure e instale todos os componentes necessários para o Corvindle funcionar.",
    admin_warn: "O app não está rodando como Administrador. O plugin não poderá ser instalado.",
    admin_btn: "Reiniciar como Admin →",
    comp_core_title: "Corvindle Core Framework",
    comp_core_desc: "Componentes base do sistema e templates essenciais",
    status_verifying: "Verificando...",
    comp_ext_title: "Adobe Illustrator Extension",
    comp_ext_desc: "Painel nativo para extração de vetores e gradientes",
    comp_plugin_title: "Adobe After Effects Plugin",
    comp_plugin_desc: "Integração nativa para reconstrução de gradientes",
    status_detecting: "Detectando versões...",
    btn_install: "Instalar Tudo",
    status_installing: "Instalando...",
    status_title: "Status da Instalação",
    status_desc: "Verifique o estado de cada componente do Corvindle no seu sistema.",
    status_placeholder: "Clique em 'Verificar novamente' para escanear o sistema.",
    btn_verify: "Verificar novamente",
    about_title: "Sobre o Corvindle",
    about_desc: "Pipeline de exportação vetorial do Illustrator para o After Effects com suporte a gradientes lineares, radiais, opacidade e compound paths.",
    feat_1: "Exportação de gradientes lineares e radiais com suporte a mais de 11 cores",
    feat_2: "Envio super rápido: centenas de vetores transferidos para o After Effects em menos de 10 segundos",
    feat_3: "Split Group e Split Layer com herança de opacidade",
    feat_4: "Compound paths com winding rule correta",
    feat_5: "Pipeline BridgeTalk assíncrono (não trava o Illustrator)",
    developed_by: "Desenvolvido por",
    right_desc: "Instale todos os componentes para começar a exportar vetores do Illustrator para o After Effects.",
    check_admin: "Permissão admin",
    check_core: "Core Framework",
    check_ai: "Illustrator Extension",
    check_ae: "After Effects Plugin",
    btn_check_update: "Verificar Atualizações",
    update_uptodate: "Você já possui a versão mais recente.",
    update_error: "Erro ao verificar atualizações.",
    t_core_ok: "Framework base verificado.",
    t_not_inst: "Não instalado — clique em \"Instalar Tudo\".",
    t_ext_ok: "Extensão instalada no Illustrator.",
    t_no_ae: "Nenhuma versão do After Effects encontrada.",
    t_badge: "instalado",
    t_start: "▶ Iniciando instalação...",
    t_inst_core: "Instalando framework...",
    t_done: "Instalação concluída!",
    t_fin: "✓ Processo finalizado.",
    t_err: "Erro na instalação.",
    t_check: "Verificando...",
    t_yes: "Sim",
    t_no: "Não",
    t_ok: "OK",
    t_not_f: "Não encontrada",
    t_inst: "Instalado(a)",
    t_not_inst2: "Não instalado(a)",
    t_det: "After Effects detectado(s):",
  },
  en: {
    nav_setup: "Setup",
    nav_status: "Status",
    nav_about: "About",
    setup_title: "Corvindle Installation",
    setup_desc: "Configure and install all required components for Corvindle to work.",
    admin_warn: "App is not running as Administrator. The plugin cannot be installed.",
    admin_btn: "Relaunch as Admin →",
    comp_core_title: "Corvindle Core Framework",
    comp_core_desc: "Core system components and essential templates",
    status_verifying: "Verifying...",
    comp_ext_title: "Adobe Illustrator Extension",
    comp_ext_desc: "Native panel for vector and gradient extraction",
    comp_plugin_title: "Adobe After Effects Plugin",
    comp_plugin_desc: "Native integration for gradient reconstruction",
    status_detecting: "Detecting versions...",
    btn_install: "Install All",
    status_installing: "Installing...",
    status_title: "Installation Status",
    status_desc: "Check the state of each Corvindle component on your system.",
    status_placeholder: "Click 'Verify again' to scan the system.",
    btn_verify: "Verify again",
    about_title: "About Corvindle",
    about_desc: "Vector export pipeline from Illustrator to After Effects supporting linear, radial gradients, opacity, and compound paths.",
    feat_1: "Export linear and radial gradients with support for more than 11 colors",
    feat_2: "Super fast transfer: hundreds of vectors sent to After Effects in under 10 seconds",
    feat_3: "Split Group and Split Layer with opacity inheritance",
    feat_4: "Compound paths with correct winding rule",
    feat_5: "Asynchronous BridgeTalk pipeline (does not freeze Illustrator)",
    developed_by: "Developed by",
    right_desc: "Install all components to start exporting vectors from Illustrator to After Effects.",
    check_admin: "Admin permission",
    check_core: "Core Framework",
    check_ai: "Illustrator Extension",
    check_ae: "After Effects Plugin",
    btn_check_update: "Check for Updates",
    update_uptodate: "You already have the latest version.",
    update_error: "Error checking for updates.",
    t_core_ok: "Core framework verified.",
    t_not_inst: "Not installed — click \"Install All\".",
    t_ext_ok: "Extension installed in Illustrator.",
    t_no_ae: "No After Effects version found.",
    t_badge: "installed",
    t_start: "▶ Starting installation...",
    t_inst_core: "Installing framework...",
    t_done: "Installation complete!",
    t_fin: "✓ Process finished.",
    t_err: "Installation error.",
    t_check: "Verifying...",
    t_yes: "Yes",
    t_no: "No",
    t_ok: "OK",
    t_not_f: "Not found",
    t_inst: "Installed",
    t_not_inst2: "Not installed",
    t_det: "After Effects detected:",
  },
};

const CURRENT_VERSION = '1.0.9';
const VERSION_MANIFEST_URL = 'https://updates.corvindle.com/installer/version.json';

// The shell's global object is the page's only way to the native side; it is
// read once here, before anything else can touch it.
const shellCore = window.webshell.core;
const shellWindow = window.webshell.window;
const invoke = (cmd, args) => shellCore.invoke(cmd, args);

let currentLang = 'pt';
let currentStatus = null;
const appWindow = shellWindow.current();

const CARD_IDS = ['templates', 'ext', 'plugin'];
const CHECK_MARKS = { ok: '✓', fail: '✗', warn: '!' };

function $(id) {
  return document.getElementById(id);
}

function dictionary() {
  return i18n[currentLang];
}

// Picks one of the two fixed texts of the update check by the language of the moment.
function pickLang(pt, en) {
  return currentLang === 'en' ? en : pt;
}

function textElement(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  el.textContent = text;
  return el;
}

function applyLanguage() {
  const dict = dictionary();
  document.querySelectorAll('[data-i18n]').forEach((el) => {
    const key = el.getAttribute('data-i18n');
    const text = Object.prototype.hasOwnProperty.call(dict, key) ? dict[key] : '';
    if (typeof text === 'string' && text !== '') el.textContent = text;
  });
  if (currentStatus !== null) applyStatus(currentStatus);
}

function setSpinner(id, show) {
  const spinner = $('spinner-' + id);
  if (spinner) spinner.className = show ? 'spinner' : 'spinner hidden';
}

function setCompState(id, state) {
  setSpinner(id, false);
  const box = $('comp-' + id + '-state');
  if (!box) return;
  box.replaceChildren();
  if (state === 'ok') box.appendChild(textElement('span', 'icon-done', '✓'));
  else if (state === 'fail') box.appendChild(textElement('span', 'icon-fail', '✗'));
  else if (state === 'loading') box.appendChild(textElement('div', 'spinner', ''));
}

function setChecklistItem(id, state) {
  const row = $('check-' + id);
  if (!row) return;
  const icon = row.querySelector('.check-icon');
  if (!icon) return;
  icon.textContent = CHECK_MARKS[state] || '○';
  icon.className = 'check-icon ' + state;
}

function appendInstallLog(text, type = 'info') {
  const log = $('install-log');
  log.appendChild(textElement('div', 'log-line-' + type, text));
  log.scrollTop = log.scrollHeight;
}

async function loadStatus() {
  try {
    const status = await invoke('check_status', {});
    currentStatus = status;
    applyStatus(status);
  } catch (err) {
    console.error('check_status error:', err);
  }
}

function versionRow(version, dict) {
  const row = document.createElement('div');
  row.className = 'ae-version-row';

  const box = document.createElement('input');
  box.type = 'checkbox';
  box.id = 'chk-' + version.version;
  box.value = version.version;
  box.checked = !version.plugin_installed;
  row.appendChild(box);

  const label = textElement('label', '', 'After Effects ' + version.version);
  label.htmlFor = box.id;
  row.appendChild(label);

  if (version.plugin_installed) row.appendChild(textElement('span', 'installed-badge', dict.t_badge));
  return row;
}

function applyStatus(status) {
  const dict = dictionary();
  const versions = status.ae_versions;

  const needsPlugin = versions.some((v) => !v.plugin_installed);
  const adminOk = status.is_admin || !needsPlugin;
  $('admin-warning').style.display = adminOk ? 'none' : 'flex';
  setChecklistItem('admin', adminOk ? 'ok' : 'warn');

  const coreOk = Boolean(status.aegp_folder && status.templates_installed);
  setCompState('templates', coreOk ? 'ok' : 'fail');
  setChecklistItem('templates', coreOk ? 'ok' : 'fail');
  $('templates-status-text').textContent = coreOk ? dict.t_core_ok : dict.t_not_inst;

  const extOk = Boolean(status.extension_installed);
  setCompState('ext', extOk ? 'ok' : 'fail');
  setChecklistItem('ext', extOk ? 'ok' : 'fail');
  $('ext-status-text').textContent = extOk ? dict.t_ext_ok : dict.t_not_inst;

  const list = $('plugin-versions-list');
  list.replaceChildren();
  if (versions.length === 0) {
    list.appendChild(textElement('div', 'status-text', dict.t_no_ae));
    setCompState('plugin', 'fail');
    setChecklistItem('plugin', 'fail');
    return;
  }
  versions.forEach((v) => list.appendChild(versionRow(v, dict)));
  const pluginOk = versions.some((v) => v.plugin_installed);
  setCompState('plugin', pluginOk ? 'ok' : 'fail');
  setChecklistItem('plugin', pluginOk ? 'ok' : 'fail');
}

// Whole percent nearest to done / total, halves going up, in integer arithmetic
// so that an exact half never falls to float rounding.
function percentOf(done, total) {
  return Math.floor((200 * done + total) / (2 * total));
}

async function runInstall() {
  const dict = dictionary();
  const button = $('btn-install-all');
  const fill = $('progress-fill');
  const label = $('progress-label');

  button.disabled = true;
  $('install-progress').style.display = 'block';
  $('install-log').replaceChildren();

  const selected = Array.from(
    document.querySelectorAll('#plugin-versions-list .ae-version-row input[type="checkbox"]'),
  ).filter((box) => box.checked).map((box) => box.value);
  // One result line per step: templates, extension, then each version.
  const steps = 2 + selected.length;
  let done = 0;

  CARD_IDS.forEach((id) => setCompState(id, 'loading'));
  appendInstallLog(dict.t_start, 'info');
  label.textContent = dict.t_inst_core;

  try {
    let lines;
    try {
      lines = await invoke('install_all', { aeVersions: selected });
    } catch (err) {
      appendInstallLog(dict.t_err + ' ' + err, 'fail');
      label.textContent = dict.t_err;
      return;
    }
    for (const line of lines) {
      done += 1;
      const percent = percentOf(done, steps + 1);
      fill.style.width = percent + '%';
      label.textContent = dict.t_inst_core + ' ' + percent + '%';
      const text = String(line);
      appendInstallLog(text, text.startsWith('✓') ? 'ok' : 'fail');
    }
    fill.style.width = '100%';
    label.textContent = dict.t_done;
    appendInstallLog(dict.t_fin, 'ok');
    await loadStatus();
  } finally {
    button.disabled = false;
  }
}

function statusReportLines(status, dict) {
  const lines = [
    ['Admin: ' + (status.is_admin ? dict.t_yes : dict.t_no), status.is_admin],
    ['Core: ' + (status.aegp_folder ? dict.t_ok : dict.t_not_f), status.aegp_folder],
    ['Templates: ' + (status.templates_installed ? dict.t_inst : dict.t_not_inst2), status.templates_installed],
    ['Ext: ' + (status.extension_installed ? dict.t_inst : dict.t_not_inst2), status.extension_installed],
  ].map(([text, ok]) => textElement('div', ok ? 'log-ok' : 'log-fail', text));

  lines.push(textElement('div', 'log-info', dict.t_det + ' ' + status.ae_versions.length));
  for (const v of status.ae_versions) {
    const text = '  → ' + v.name + ': Plugin ' + (v.plugin_installed ? dict.t_inst : dict.t_not_inst2);
    lines.push(textElement('div', v.plugin_installed ? 'log-ok' : 'log-fail', text));
  }
  return lines;
}

async function runStatusReport() {
  const dict = dictionary();
  const log = $('status-log');
  log.replaceChildren(textElement('div', 'log-info', dict.t_check));

  let status;
  try {
    status = await invoke('check_status', {});
  } catch (err) {
    log.replaceChildren(textElement('div', 'log-fail', dict.t_err + ' ' + err));
    return;
  }
  currentStatus = status;
  log.replaceChildren(...statusReportLines(status, dict));
  applyStatus(status);
}

function navigate(button) {
  document.querySelectorAll('.nav-btn').forEach((b) => b.classList.remove('active'));
  document.querySelectorAll('.page').forEach((p) => p.classList.remove('active'));
  button.classList.add('active');
  const page = $('page-' + button.dataset.page);
  if (page) page.classList.add('active');
}

// Window calls are fire-and-forget; a refused one must not surface as an
// unhandled rejection.
function ignoreResult(result) {
  if (result && typeof result.catch === 'function') result.catch(() => {});
}

// --- Update check -------------------------------------------------------

let updateNowHandler = null;

function setUpdateMessage(text, colour) {
  const msg = $('update-status-msg');
  msg.textContent = text;
  msg.style.color = colour;
}

// While the dialog shows, everything beside it in the body is inert (no focus,
// no clicks, no keys) and Tab cycles through the dialog's own buttons.
let behindDialog = [];
let focusAfterDialog = null;

function updateDialogShown() {
  return $('update-modal').style.display === 'flex';
}

// opener: where the focus goes back to when nothing behind the dialog had it.
function showUpdateDialog(opener) {
  const modal = $('update-modal');
  if (!updateDialogShown()) {
    const active = document.activeElement;
    focusAfterDialog = active && active !== document.body ? active : opener;
    behindDialog = Array.from(document.body.children).filter((el) => el !== modal && !el.inert);
    behindDialog.forEach((el) => { el.inert = true; });
    modal.style.display = 'flex';
  }
  // The later button: a key pressed just as the dialog opens on its own must
  // not start a download.
  if (!modal.contains(document.activeElement)) $('btn-update-later').focus();
}

function hideUpdateDialog() {
  $('update-modal').style.display = 'none';
  behindDialog.forEach((el) => { el.inert = false; });
  behindDialog = [];
  const back = focusAfterDialog;
  focusAfterDialog = null;
  if (back && back.isConnected) back.focus();
}

function trapDialogFocus(event) {
  if (event.key !== 'Tab' || !updateDialogShown()) return;
  event.preventDefault();
  const stops = Array.from($('update-modal').querySelectorAll('button')).filter((b) => !b.disabled);
  if (stops.length === 0) return;
  const at = stops.indexOf(document.activeElement);
  const step = event.shiftKey ? -1 : 1;
  const next = at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
  stops[next].focus();
}

function resetUpdateButtons() {
  const now = $('btn-update-now');
  const later = $('btn-update-later');
  now.disabled = false;
  now.style.background = '#10b981';
  later.disabled = false;
  later.style.opacity = '';
}

async function startUpdate(manifest) {
  const url = manifest.download_url;
  if (!url) return;

  const now = $('btn-update-now');
  const later = $('btn-update-later');
  const label = $('btn-update-now-text');
  label.textContent = pickLang('Baixando...', 'Downloading...');
  now.disabled = true;
  now.style.background = '#eab308';
  later.disabled = true;
  later.style.opacity = '0.5';

  try {
    await invoke('download_and_install_update', { url });
  } catch (err) {
    console.error('Update failed:', err);
    label.textContent = pickLang('Erro!', 'Error!');
    now.style.background = '#ef4444';
    setTimeout(() => {
      hideUpdateDialog();
      resetUpdateButtons();
    }, 3000);
  }
}

function offerUpdate(manifest, opener) {
  $('update-modal-title').textContent = pickLang('Atualização Disponível!', 'Update Available!');
  $('update-modal-desc').textContent = pickLang(
    'A versão ' + manifest.version + ' do Corvindle está pronta para você.',
    'Corvindle version ' + manifest.version + ' is ready for you.',
  );
  $('btn-update-now-text').textContent = pickLang('Atualizar Agora', 'Update Now');
  $('btn-update-later').textContent = pickLang('Agora Não', 'Not Now');

  // Only the newest offer's address may be downloaded.
  const now = $('btn-update-now');
  if (updateNowHandler) now.removeEventListener('click', updateNowHandler);
  updateNowHandler = () => startUpdate(manifest);
  now.addEventListener('click', updateNowHandler);

  showUpdateDialog(opener);
}

async function checkForUpdates(manual = false) {
  const button = $('btn-check-updates');
  if (manual) {
    button.disabled = true;
    setUpdateMessage(pickLang('Verificando servidor...', 'Checking server...'), '#94a3b8');
  }
  try {
    const response = await fetch(VERSION_MANIFEST_URL, { method: 'GET', cache: 'no-store' });
    if (!response.ok) throw new Error('Network response was not ok');
    const manifest = await response.json();
    const offered = manifest.version;
    if (!offered || offered === CURRENT_VERSION) {
      if (manual) setUpdateMessage(dictionary().update_uptodate, '#eab308');
    } else {
      if (manual) setUpdateMessage(pickLang('Atualização encontrada!', 'Update found!'), '#22c55e');
      offerUpdate(manifest, manual ? button : null);
    }
  } catch (err) {
    console.warn('Update check failed:', err);
    if (manual) setUpdateMessage(dictionary().update_error, '#ef4444');
  } finally {
    if (manual) setTimeout(() => { button.disabled = false; }, 500);
    // The check's end, offered or not, for whoever waits on it.
    document.dispatchEvent(new Event('update-check-finished'));
  }
}

// --- Start-up -------------------------------------------------------------

// The web font's style sheet comes in the markup as a preload, which holds up
// neither the first paint nor this script; as a style sheet from here on it
// swaps the font in whenever it arrives.
const fontSheet = document.querySelector('link[rel="preload"][as="style"]');
if (fontSheet) fontSheet.rel = 'stylesheet';

$('btn-minimize').addEventListener('click', () => ignoreResult(appWindow.minimize()));
$('btn-close').addEventListener('click', () => ignoreResult(appWindow.close()));
$('lang-toggle').addEventListener('click', () => {
  currentLang = currentLang === 'pt' ? 'en' : 'pt';
  applyLanguage();
});
document.querySelectorAll('.nav-btn').forEach((button) => {
  button.addEventListener('click', () => navigate(button));
});
$('btn-relaunch').addEventListener('click', () => {
  invoke('relaunch_as_admin', {}).catch((err) => console.error(err));
});
$('btn-install-all').addEventListener('click', runInstall);
$('btn-refresh').addEventListener('click', runStatusReport);

applyLanguage();
loadStatus();

$('btn-update-later').addEventListener('click', hideUpdateDialog);
document.addEventListener('keydown', trapDialogFocus, true);
// A press on the overlay or the box would otherwise take the focus out of the dialog.
$('update-modal').addEventListener('mousedown', (event) => {
  if (!event.target.closest('button')) event.preventDefault();
});
$('btn-check-updates').addEventListener('click', () => checkForUpdates(true));
setTimeout(() => checkForUpdates(false), 1500);
