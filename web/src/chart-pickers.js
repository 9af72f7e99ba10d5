// The chart's column pickers: x is a numeric column or the line number, y
// any of the numeric columns.
import { el } from "./dom.js";

/** The x choice "line number". */
export const LINE = -1;

/** @typedef {{ x: number, ys: number[] }} Choice a column for x (or LINE) and the columns for y */

/**
 * The first choice: the first two numeric columns, or the line number and
 * the only one.
 * @param {number[]} numeric
 * @returns {Choice}
 */
export const firstChoice = (numeric) => (numeric.length > 1 ? { x: numeric[0], ys: [numeric[1]] } : { x: LINE, ys: [numeric[0]] });

/**
 * The pickers of the columns `numeric`, set to `choice`; each change of
 * them gives `onChange` the new choice.
 * @param {number[]} numeric
 * @param {string[]} names
 * @param {Choice} choice
 * @param {(choice: Choice) => void} onChange
 */
export function pickers(numeric, names, choice, onChange) {
  const xPick = el("select", { className: "x-pick" });
  xPick.append(el("option", { value: String(LINE) }, "line number"), ...numeric.map((c) => el("option", { value: String(c) }, names[c])));
  xPick.value = String(choice.x);
  const yPick = el("fieldset", { className: "y-pick" }, el("legend", {}, "y"));
  for (const c of numeric) {
    const box = el("input", { type: "checkbox", value: String(c), checked: choice.ys.includes(c) });
    yPick.append(el("label", {}, box, ` ${names[c]}`));
  }
  const chosen = () => ({
    x: Number(xPick.value),
    ys: [...yPick.querySelectorAll("input:checked")].map((box) => Number(/** @type {HTMLInputElement} */ (box).value)),
  });
  xPick.onchange = yPick.onchange = () => onChange(chosen());
  return el("div", { className: "pickers" }, el("label", {}, "x ", xPick), yPick);
}
