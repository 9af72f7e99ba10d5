// The program's texts as src/texts.h holds them, for the page's tests that
// check a text the native build cannot be made to show beside the page (a
// run short of memory, say), and what a test says where the page no longer
// reads what the program writes.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const textsHeader = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "texts.h");

export const onPurpose =
  'The program\'s texts stand in src/texts.h. When one changes on purpose, CONTRIBUTING.md\'s "Making a change" ' +
  "names what follows it, the page's summary reader in web/src/text.js among them.";

const escapes = { n: "\n", r: "\r", t: "\t" };

/**
 * The text of the constant `name` of src/texts.h: its string literals
 * joined, their escapes undone.
 * @param {string} name
 */
export function programText(name) {
  const source = readFileSync(textsHeader, "utf8");
  const match = new RegExp(`std::string_view ${name} =\\s*((?:"(?:[^"\\\\]|\\\\.)*"\\s*)+);`).exec(source);
  if (!match) throw new Error(`${textsHeader} holds no text ${name}`);
  const literals = [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map(([, body]) => body);
  return literals.map((body) => body.replace(/\\(.)/g, (_, c) => escapes[c] ?? c)).join("");
}
