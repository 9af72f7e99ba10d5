// The chart saved as a PNG picture.
import { el, saveBlob } from "./dom.js";

/**
 * The button that saves the chart of the .PRN `name`, the canvas that
 * `canvas()` gives, as NAME-chart.png; its data-download tells the name.
 * @param {string} name
 * @param {() => HTMLCanvasElement | null} canvas
 */
export function pngButton(name, canvas) {
  const save = el("button", { type: "button", className: "save-png" }, "Save chart as PNG");
  const file = `${name.replace(/\.PRN$/i, "")}-chart.png`;
  save.dataset.download = file;
  save.onclick = () => canvas()?.toBlob((png) => png && saveBlob(png, file), "image/png");
  return save;
}
