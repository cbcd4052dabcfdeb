// The page: each chosen or dropped file is one run of the converter, shown
// as its transcript and, when converted, a link to the EXL file; an EXL
// file is turned back into its dump, with a link to the .syx file. A file's
// name is outside input: it reaches the page only through textContent and
// attributes.

const runsList = document.getElementById("runs");
const summary = document.getElementById("summary");
const chooser = document.getElementById("dumps");
const floppySection = document.getElementById("floppy");
const floppyButton = document.getElementById("make-image");
const floppyMessage = document.getElementById("floppy-message");
const floppyNames = document.getElementById("floppy-names");
const floppyAdvice = document.getElementById("floppy-advice");
const noBatch = document.getElementById("no-batch");
const diskHeading = document.getElementById("disk-heading");
const toFloppyLine = document.getElementById("to-floppy-line");
const imageChooser = document.getElementById("image-file");
const openedSection = document.getElementById("opened");
const openedMessage = document.getElementById("opened-message");
const openedWarning = document.getElementById("opened-warning");
const openedFiles = document.getElementById("opened-files");
const addSection = document.getElementById("add-to-image");
const addButton = document.getElementById("add-image");
const addAdvice = document.getElementById("add-advice");
const addMessage = document.getElementById("add-message");
// The names an added image gave, in a table of the same kind as the new
// image's.
const addedNames = Object.assign(floppyNames.cloneNode(true), { id: "added-names" });
document.getElementById("added-names-box").append(addedNames);
const replaceBox = document.getElementById("replace");
const removeSection = document.getElementById("remove-files");
const removeButton = document.getElementById("remove-chosen");
const removeMessage = document.getElementById("remove-message");
let downloadUrls = [];
let converted = [];  // the batch's EXL files, in order: { number, output }; no dump turned back
let opened = null;  // the floppy image opened: { name, bytes }
let openedUrls = [];

const outcomeClasses = ["converted", "refused", "fatal"];

// ---- The page's own words for a run: what happened and what to do, from
// its status, the program's texts in its transcript, the file's size and
// whether it was an EXL file turned back. The transcript stays the program's.

// The texts of the programs (harpfold's, and exl2syx's for a file turned
// back) that tell one refusal from another, and the fatal report's middle.
const programTexts = {
  usage: ["usage Harpfold filename", "usage Exl2syx filename"],
  notFound: ["Sorry - I couldent find that file.", " is missing or empty."],
  notSysEx: " doesent seem to be a sysex file.",
  wouldOverwrite: " would overwrite the input file.",
  tooLarge: "The Sysex file is larger then 65535 bytes.",
  notExl: " is not an .exl file.",
  wrongLength: "Sorry - the header of ",
  dumpNotSysEx: "Sorry - the dump in ",
  report: / in module HARPFOLD at address /,
};

const rename = "Rename the file and choose it again.";
const words = {
  converted: "Converted: download the EXL file below, or put it on a floppy image further down.",
  turnedBack: "This file is an EXL file: it was turned back into its dump. Download the dump (.syx) below.",
  noName: "The file's name is empty or only blanks, and the converter needs a name. Rename the file, for example to song.syx, and choose it again.",
  empty: "The file is empty. Save the dump again and choose the new file.",
  notFound: "The converter did not find the file under its name: blanks at the start or end of a name are not part of it. Rename the file without them and choose it again.",
  notSysEx: "Not a SysEx dump: it must begin with F0 and end with F7. Choose the dump itself, saved whole; no other kind of file can be converted.",
  dumpNamedExl: "This dump's name ends in .exl, the name its EXL file would get. Rename it to end in .syx and choose it again.",
  exlNamedSyx: "This EXL file's name ends in .syx, the name its dump would get. Rename it to end in .exl and choose it again.",
  tooLarge: "Larger than 65,535 bytes, the most one EXL file holds: this dump cannot go on the instrument's disk as one file.",
  notExl: "This file begins like an EXL file, but its header is damaged or it is too short: it cannot be turned back into a dump. Copy it from the disk again.",
  wrongLength: "This EXL file is damaged: its header gives another length than the file holds (it was cut short or has bytes added). Copy it from the disk again.",
  dumpNotSysEx: "The dump inside this EXL file does not begin with F0 and end with F7: it cannot be turned back into a dump.",
  refused: "The converter refused this file and made nothing: its own words are below.",
};
// A fatal report's words, by its text.
const reportWords = {
  "Bad file name": `The file's name holds a character the converter cannot take (such as * ? | or a tab), or a part longer than 255 characters. ${rename}`,
  "Path not found": `The file's name holds a \\ or /, which the converter reads as a folder, and there is no such folder. ${rename}`,
  "Device unavailable": `The file's name begins with a letter and a colon (such as q:), which the converter reads as a drive. ${rename}`,
  "Path/File access error": `The converter read the file's name as a folder's, not a file's. ${rename}`,
};

function plainWords(run, size, back) {
  const text = new TextDecoder().decode(run.console);
  const holds = (known) => [known].flat().some((piece) => text.includes(piece));
  if (run.status === 0) return back ? words.turnedBack : words.converted;
  if (run.status !== 1) {
    const report = text.split("\r\n").find((line) => programTexts.report.test(line))?.split(programTexts.report)[0];
    return reportWords[report] ?? `The converter stopped with the error \u201c${report ?? "?"}\u201d and made nothing. Choose the file once more.`;
  }
  if (holds(programTexts.usage)) return words.noName;
  if (holds(programTexts.notFound)) return size === 0 ? words.empty : words.notFound;
  if (holds(programTexts.notSysEx)) return words.notSysEx;
  if (holds(programTexts.wouldOverwrite)) return back ? words.exlNamedSyx : words.dumpNamedExl;
  if (holds(programTexts.tooLarge)) return words.tooLarge;
  if (holds(programTexts.notExl)) return words.notExl;
  if (holds(programTexts.wrongLength)) return words.wrongLength;
  if (holds(programTexts.dumpNotSysEx)) return words.dumpNotSysEx;
  return words.refused;
}

// The console's bytes as the lines a redirected host console holds; the
// bell is shown, not sounded.
function transcript(consoleBytes, pre) {
  const text = new TextDecoder().decode(consoleBytes).replaceAll("\r\n", "\n").replace(/\n$/, "");
  const pieces = text.split("\u0007");
  pieces.forEach((piece, i) => {
    if (i > 0) {
      const bell = document.createElement("span");
      bell.className = "bell";
      bell.textContent = "^G";  // as a terminal shows the bell character
      bell.title = "bell";
      bell.setAttribute("role", "img");
      bell.setAttribute("aria-label", "bell");
      pre.append(bell);
    }
    pre.append(piece);
  });
}

// A transcript (or a table) that scrolls sideways is a stop for the
// keyboard, so that its hidden part can be reached; one that fits the
// window is not. Said again
// when the window's width changes, as zooming changes it.
function markScrollingTranscripts() {
  const pres = [...document.querySelectorAll("pre.console, .table-box")];
  const scrolls = pres.map((pre) => pre.scrollWidth > pre.clientWidth);  // one layout for all
  pres.forEach((pre, i) => {
    if (scrolls[i]) {
      pre.tabIndex = 0;
      pre.setAttribute("role", "region");
      pre.setAttribute("aria-label", pre.dataset.label);
    } else {
      pre.removeAttribute("tabindex");
      pre.removeAttribute("role");
      pre.removeAttribute("aria-label");
    }
  });
}
let marking = 0;
addEventListener("resize", () => {
  cancelAnimationFrame(marking);
  marking = requestAnimationFrame(markScrollingTranscripts);
});

// One run as elements: its number and the file's name, what became of it
// in plain words, the transcript and the download. Two files of one name
// differ by number.
function runItem(number, fileName, run, size, back) {
  const item = document.createElement("li");
  item.id = `result-${number}`;
  const heading = document.createElement("h3");
  heading.textContent = `${number}. ${fileName}`;
  const outcome = document.createElement("p");
  outcome.className = `outcome ${outcomeClasses[run.status]}`;
  outcome.textContent = plainWords(run, size, back);
  const pre = document.createElement("pre");
  pre.className = "console";
  pre.dataset.label = `Transcript for ${fileName}`;
  transcript(run.console, pre);
  item.append(heading, outcome, pre);

  if (run.output) {
    const line = document.createElement("p");
    line.className = "download";
    const link = savingLink(run.output.bytes, run.output.name, downloadUrls);
    link.textContent = run.output.name;
    line.append("Download: ", link, ` (${run.output.bytes.length} bytes)`);
    item.append(line);
  }
  return item;
}

const kReadAhead = 8;

function counted(n, what) {
  return `${n} ${what}${n === 1 ? "" : "s"}`;
}

async function convertBatch(files) {
  if (files.length === 0) return;
  const replaced = runsList.children.length;
  for (const url of downloadUrls) URL.revokeObjectURL(url);
  downloadUrls = [];
  runsList.replaceChildren();
  converted = [];
  floppySection.hidden = true;
  toFloppyLine.hidden = true;
  clearFloppy();
  summary.textContent = `Converting ${counted(files.length, "file")}…`;
  const counts = [0, 0, 0];
  // A file's bytes come from the browser a while after they are asked
  // for: the next few are asked for while one is converted.
  const reads = [];
  const read = (i) => (reads[i] ??= i < files.length ? files[i].arrayBuffer() : null);
  for (const [i, file] of files.entries()) {
    for (let ahead = i + 1; ahead <= i + kReadAhead; ahead++) read(ahead);
    const bytes = new Uint8Array(await read(i));
    reads[i] = null;
    // An EXL file, whatever its name, is turned back into its dump.
    const back = await isExlFile(bytes);
    const run = back ? await exlToSyx(file.name, bytes) : await convert(file.name, bytes);
    counts[run.status] += 1;
    if (run.output && !back) converted.push({ number: i + 1, output: run.output });
    runsList.append(runItem(i + 1, file.name, run, bytes.length, back));
  }
  markScrollingTranscripts();
  floppySection.hidden = converted.length === 0;
  noBatch.hidden = converted.length > 0;
  toFloppyLine.hidden = converted.length === 0;
  showAdding();
  if (converted.length > 0) await checkFloppy();
  const parts = [`${counts[0]} converted`];
  if (counts[1]) parts.push(`${counts[1]} refused`);
  if (counts[2]) parts.push(`${counts[2]} failed`);
  const before = replaced ? ` These replace the results of the batch before (${counted(replaced, "file")}).` : "";
  summary.textContent = `${counted(files.length, "file")}: ${parts.join(", ")}.${before}`;
}

// Saves bytes under a name, as a click on a download link would.
function save(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  downloadUrls.push(url);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

const chosenFormat = () => document.querySelector("input[name=format]:checked").value;

// The two images the page makes, each with its button, its words for a
// batch too large, its message and its table of names: the new one and
// the opened one with the batch added.
const newImage = { button: floppyButton, advice: floppyAdvice, message: floppyMessage, names: floppyNames };
const addedImage = { button: addButton, advice: addAdvice, message: addMessage, names: addedNames };

function clearPart(part) {
  part.names.tBodies[0].replaceChildren();
  part.names.hidden = true;
  part.message.className = "";
  part.message.textContent = "";
  part.advice.hidden = true;
  part.button.disabled = false;
}

function clearFloppy() {
  clearPart(newImage);
  clearPart(addedImage);
}

function refuseFloppy(part, error, outcome) {
  part.message.className = "refused";
  part.message.textContent = `${error.message} ${outcome}`;
}

// The emulator note names the image the user has: the one last saved, or
// the one opened.
function showImageName(name) {
  for (const element of document.querySelectorAll(".image-name")) element.textContent = name;
}

const formatTitles = { 720: "720 KB", 1440: "1.44 MB" };
const formatTitle = (format) => formatTitles[format];

// The module's refusals of a batch that does not fit, as against one of a
// name or a date: its own words say by how much and that a second disk
// takes the rest.
const noRoom = ["TooManyFiles", "TooManyBytes"];

// How many of the batch's first files fit, `attempt(count)` making the
// image of the first `count`: those before the file the module stopped at,
// fewer while they still do not fit (a file after them may have made room
// by taking the place of one on the disk). Null if an attempt is refused
// for anything else.
async function firstFitting(error, attempt) {
  let count = error.file;
  while (count > 0) {
    try {
      await attempt(count);
      return count;
    } catch (again) {
      if (!noRoom.includes(again.code) || !(again.file < count)) return null;
      count = again.file;
    }
  }
  return 0;
}

// For a batch that does not fit: which of its files to choose for this
// disk, and which for a second one.
async function adviseSecondDisk(part, error, attempt) {
  if (!noRoom.includes(error.code)) return;
  const fitting = await firstFitting(error, attempt);
  if (fitting === null) return;
  const rest = converted.length - fitting;
  const first = fitting === 1 ? "Only its first file fits: choose it as a batch of its own" :
    `Its first ${fitting} files fit: choose them as a batch of their own`;
  const others = rest === 1 ? "the last file" : `the other ${rest}`;
  part.advice.textContent = fitting === 0 ? "Not even the batch's first file fits: put the batch on a new floppy image." :
    `${first} for this disk, then ${others} for a second disk.`;
  part.advice.hidden = false;
}

const outputs = () => converted.map((entry) => entry.output);
const newImageOf = (format) => (count) => floppyImage(outputs().slice(0, count), { format });

// Whether the batch fits the chosen format, said before any click: a batch
// that does not fit leaves the button unavailable.
async function checkFloppy() {
  clearPart(newImage);
  const format = chosenFormat();
  try {
    await floppyImage(outputs(), { format });
  } catch (error) {
    refuseFloppy(newImage, error, "No image can be made.");
    floppyButton.disabled = true;
    await adviseSecondDisk(newImage, error, newImageOf(format));
  }
}

async function makeFloppyImage() {
  const format = chosenFormat();
  clearPart(newImage);
  let image;
  try {
    image = await floppyImage(outputs(), { format, date: new Date() });
  } catch (error) {
    refuseFloppy(newImage, error, "No image was made.");
    await adviseSecondDisk(newImage, error, newImageOf(format));
    return;
  }
  save(image.bytes, "harpfold.img");
  showImageName("harpfold.img");
  showNames(floppyNames, image.names);
  floppyMessage.textContent = `harpfold.img: ${counted(converted.length, "file")} on a ${formatTitle(format)} floppy.`;
}

// The name each file of the batch got on the disk.
function showNames(table, names) {
  const tbody = table.tBodies[0];
  names.forEach((shortName, i) => {
    const row = tbody.insertRow();
    const number = row.insertCell();
    number.className = "number";
    number.textContent = String(converted[i].number);
    const short = row.insertCell();
    short.className = "short";
    short.textContent = shortName;
    const long = row.insertCell();
    long.className = "long";
    long.textContent = converted[i].output.name;
  });
  table.hidden = false;
  markScrollingTranscripts();
}

// ---- An image that is there already: opened, listed and added to.

// The sizes of the images the page opens: 720 KB and 1.44 MB.
const imageSizes = [737280, 1474560];

const twoDigits = (n) => String(n).padStart(2, "0");
// A date and its time, each kept whole: a line breaks only between them.
function shownDate(date) {
  const pieces = [
    `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`,
    `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`,
  ].map((text) => {
    const piece = document.createElement("span");
    piece.className = "day";
    piece.textContent = text;
    return piece;
  });
  return [pieces[0], " ", pieces[1]];
}

// A link that saves `bytes` under `name`, its blob's address kept in `urls`.
// The blob and its address cost the browser about a millisecond, which a
// batch of 300 files would pay before its last result showed: they are made
// when the link is first pointed at, focused, pressed or opened in a menu,
// always before a click follows it.
function savingLink(bytes, name, urls) {
  const link = document.createElement("a");
  link.href = "#";
  link.download = name;
  const ready = () => {
    if (link.dataset.ready) return;
    link.dataset.ready = "1";
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    urls.push(link.href);
  };
  for (const type of ["pointerenter", "pointerdown", "focus", "contextmenu", "click"]) {
    link.addEventListener(type, ready);
  }
  return link;
}

// A path as its names, each kept whole: a line breaks only after a
// folder's slash.
function pathPieces(path) {
  const names = path.split("/");
  return names.flatMap((name, i) => {
    const piece = document.createElement("span");
    piece.className = "name";
    if (i === names.length - 1) {
      piece.textContent = name;
      return [piece];
    }
    piece.textContent = `${name}/`;
    return [piece, document.createElement("wbr")];
  });
}

// A file's cell: the box that chooses it for removal, named by the file's
// link, beside the link and what follows it. A path the disk lists more
// than once (two names DOS shows alike) would not say which file goes, and
// the module refuses it: each such file says so in place of a box.
function fileCell(row, path, link, alike) {
  const line = document.createElement("div");
  line.className = "file";
  const what = document.createElement("span");
  what.append(link);
  if (alike) {
    const none = document.createElement("span");
    none.className = "no-box";
    line.append(none, what);
    what.append(" (another file on the disk reads as this name: take it off with a DOS tool)");
  } else {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "remove";
    box.value = path;
    box.setAttribute("aria-labelledby", link.id);
    line.append(box, what);
  }
  row.insertCell().append(line);
  return what;
}

// Lists an image's files, each with a box that chooses it for removal and
// a link that saves it under its own name; an EXL file also offers its
// dump, as exl2syx writes it.
async function showImage(name, disk) {
  for (const url of openedUrls) URL.revokeObjectURL(url);
  openedUrls = [];
  const tbody = openedFiles.tBodies[0];
  tbody.replaceChildren();
  const listed = new Map();
  for (const file of disk.files) listed.set(file.path, (listed.get(file.path) ?? 0) + 1);
  for (const [i, file] of disk.files.entries()) {
    const row = tbody.insertRow();
    const link = savingLink(file.bytes, file.path.slice(file.path.lastIndexOf("/") + 1), openedUrls);
    link.id = `opened-file-${i + 1}`;
    link.append(...pathPieces(file.path));
    const cell = fileCell(row, file.path, link, listed.get(file.path) > 1);
    if (await isExlFile(file.bytes)) {
      const back = await exlToSyx(link.download, file.bytes);
      if (back.output) {
        const dumpLink = savingLink(back.output.bytes, back.output.name, openedUrls);
        dumpLink.append(...pathPieces(back.output.name));
        dumpLink.className = "dump";
        cell.append(" (its dump: ", dumpLink, ")");
      }
    }
    row.insertCell().textContent = counted(file.size, "byte");
    row.insertCell().append(...shownDate(file.date));
  }
  openedFiles.caption.textContent = `Files on ${name}`;
  openedFiles.parentElement.dataset.label = `Files on ${name}`;
  openedFiles.hidden = disk.files.length === 0;
  // No button where no file can be chosen (each one DOS shows alike).
  removeSection.hidden = openedFiles.querySelector("input.remove") === null;
  openedSection.hidden = false;
  openedMessage.className = "";
  const label = disk.label ? `, labelled ${disk.label}` : "";
  openedMessage.textContent = `${name}: a ${formatTitle(disk.format)} floppy${label}, ${counted(disk.files.length, "file")}, ${counted(disk.free, "byte")} free.`;
  openedWarning.hidden = disk.format === "720";
  markScrollingTranscripts();
}

// Opens an image: true when it reads. A refusal is shown unless `quiet`
// (a dropped file that does not read as a floppy is a dump).
async function openImage(name, bytes, quiet) {
  let disk;
  try {
    disk = await readFloppyImage(bytes);
  } catch (error) {
    if (quiet) return false;
    clearPart(addedImage);
    clearRemoval();
    opened = null;
    openedFiles.hidden = true;
    removeSection.hidden = true;
    openedWarning.hidden = true;
    openedSection.hidden = false;
    openedMessage.className = "refused";
    openedMessage.textContent = `${name}: ${error.message} The image was not opened.`;
    showAdding();
    return false;
  }
  // What was said of adding to the image, or taking files off it, before.
  clearPart(addedImage);
  clearRemoval();
  opened = { name, bytes };
  await showImage(name, disk);
  showImageName(name);
  showAdding();
  return true;
}

// Adding is offered when there is both a batch and an image.
function showAdding() {
  addSection.hidden = opened === null || converted.length === 0;
}

// Saves the opened image with the batch added, under the image's own name,
// and lists it as saved.
async function addToImage() {
  clearPart(addedImage);
  const image = opened;
  const replace = replaceBox.checked;
  const adding = (files, date) => addToFloppyImage(image.bytes, files, { date, replace });
  let added;
  try {
    added = await adding(outputs(), new Date());
  } catch (error) {
    refuseFloppy(addedImage, error, "No image was made.");
    await adviseSecondDisk(addedImage, error, (count) => adding(outputs().slice(0, count), new Date()));
    return;
  }
  save(added.bytes, image.name);
  await openImage(image.name, added.bytes, false);
  showNames(addedNames, added.names);
  addMessage.textContent = addedWords(image.name, added.replaced);
}

// Paths as a message names them: each in quotes.
const quotedPaths = (paths) => paths.map((path) => `"${path}"`).join(", ");

// What adding did, from the module's `replaced`: how many files are new
// on the disk, how many took the place of one, and which those were.
function addedWords(name, replaced) {
  const taken = replaced.filter((path) => path !== null);
  const added = replaced.length - taken.length;
  const parts = [];
  if (added > 0) parts.push(`${counted(added, "file")} added`);
  if (taken.length > 0) parts.push(`${added > 0 ? taken.length : counted(taken.length, "file")} replaced`);
  const which = taken.length === 0 ? "" : taken.length === 1 ? ` The file replaced: ${quotedPaths(taken)}.` :
    ` The files replaced: ${quotedPaths(taken)}.`;
  return `${name}: ${parts.join(", ")}.${which}`;
}

function clearRemoval() {
  removeMessage.className = "";
  removeMessage.textContent = "";
}

// Takes the chosen files off the opened image, saves it under its own name
// and lists it as saved. A refusal shows the module's words and leaves the
// image, and the boxes chosen, as they were.
async function removeChosen() {
  const image = opened;
  const chosen = [...openedFiles.querySelectorAll("input.remove:checked")].map((box) => box.value);
  clearRemoval();
  if (chosen.length === 0) {
    removeMessage.textContent = "No file is chosen: tick the files to take off first.";
    return;
  }
  let left;
  try {
    left = await removeFromFloppyImage(image.bytes, chosen);
  } catch (error) {
    removeMessage.className = "refused";
    removeMessage.textContent = error.message;
    return;
  }
  save(left.bytes, image.name);
  await openImage(image.name, left.bytes, false);
  removeMessage.textContent = `${image.name}: ${counted(chosen.length, "file")} removed: ${quotedPaths(chosen)}.`;
}

imageChooser.addEventListener("change", () => {
  const [file] = imageChooser.files;
  if (file) whenIdle(async () => openImage(file.name, new Uint8Array(await file.arrayBuffer()), false));
});

// Dropped files: an image of a floppy's size that reads is opened, every
// other file is a dump of the batch.
async function takeDropped(files) {
  const dumps = [];
  for (const file of files) {
    if (imageSizes.includes(file.size) && (await openImage(file.name, new Uint8Array(await file.arrayBuffer()), true))) {
      continue;
    }
    dumps.push(file);
  }
  await convertBatch(dumps);
}

// Batches and images one after the other: a drop while a batch is being
// converted waits for it.
let queue = Promise.resolve();
function whenIdle(work) {
  queue = queue.then(work, work);
}

floppyButton.addEventListener("click", () => whenIdle(makeFloppyImage));
addButton.addEventListener("click", () => whenIdle(addToImage));
removeButton.addEventListener("click", () => whenIdle(removeChosen));
// What was said of the files chosen before no longer holds once the choice
// changes.
openedFiles.addEventListener("change", (event) => {
  if (event.target.matches("input.remove")) clearRemoval();
});
for (const radio of document.querySelectorAll("input[name=format]")) {
  radio.addEventListener("change", () => whenIdle(checkFloppy));
}

// Past every result to the image, with the keyboard's place moved there.
document.getElementById("to-floppy").addEventListener("click", (event) => {
  event.preventDefault();
  diskHeading.focus();
  diskHeading.scrollIntoView();
});

chooser.addEventListener("change", () => {
  const files = [...chooser.files];
  whenIdle(() => convertBatch(files));
});

// The whole page takes dropped files.
let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  event.preventDefault();
  dragDepth += 1;
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove("dragging");
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove("dragging");
  const files = [...event.dataTransfer.files];
  whenIdle(() => takeDropped(files));
});
