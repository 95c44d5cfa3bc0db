// A stand-in page for builds without the interface: shows that the bridge works.
const bridge = window.__QUILLORY__;
const show = (id, text) => {
  document.getElementById(id).textContent = text;
};
if (bridge) {
  bridge.invoke('plugin:app|version').then((v) => show('version', v), (e) => show('version', e));
  bridge
    .invoke('provider_kinds_list')
    .then((k) => show('kinds', JSON.stringify(k)), (e) => show('kinds', e));
  bridge.listen('app:open-settings', (e) => show('event', e.event + ' ' + JSON.stringify(e.payload)));
  for (const [id, cmd] of [['min', 'minimize'], ['max', 'toggle_maximize'], ['close', 'close']])
    document.getElementById(id).addEventListener('click', () => bridge.invoke('plugin:window|' + cmd));
} else {
  show('version', 'bridge missing');
}
