// Builds the self-contained page: the loader with the module inside it in
// base64, then the page's own script, in one inline module script.
//   node make-page.mjs page.html harpfold.mjs page.mjs harpfold.wasm harpfold.html
import { readFileSync, writeFileSync } from "node:fs";

const [templatePath, loaderPath, pagePath, wasmPath, outPath] = process.argv.slice(2);
const template = readFileSync(templatePath, "utf8");
const loader = readFileSync(loaderPath, "utf8");
const page = readFileSync(pagePath, "utf8");
const wasm = readFileSync(wasmPath);

const slot = 'const embeddedModule = "";';
if (!loader.includes(slot)) throw new Error(`${loaderPath}: no line ${slot}`);
const script = loader.replace(slot, `const embeddedModule = "${wasm.toString("base64")}";`) + "\n" + page;
// Inside a script element these would end it or change how it is parsed.
if (/<\/script|<!--|<script/i.test(script)) throw new Error("the script holds markup that would end it");

const marker = "/* the loader and the page's script */";
if (!template.includes(marker)) throw new Error(`${templatePath}: no ${marker}`);
writeFileSync(outPath, template.replace(marker, () => script));
