// PrimeReact draws a font icon given by its class names ("pi pi-check") as a span keyed anew on every render,
// so each render of a button or a menu removes its icon and inserts a new one: a key in a dialog re-inserted
// the icon of every button in it, and WebKit styled and laid out each new one again. The span is keyed by its
// icon's class names instead: it stays while they do, and a new icon is a new span, as before.
import { cloneElement, isValidElement } from 'react';
import { IconUtils } from 'primereact/utils';

let installed = false;

export function keepPrimeIconNodes(Icons = IconUtils) {
  if (installed || typeof Icons?.getJSXIcon !== 'function') return;
  installed = true;
  const draw = Icons.getJSXIcon;
  Icons.getJSXIcon = function getJSXIcon(icon, ...rest) {
    const drawn = draw.call(this, icon, ...rest);
    return typeof icon === 'string' && isValidElement(drawn) ? cloneElement(drawn, { key: `icon:${icon}` }) : drawn;
  };
}
