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
const floppyHeading = document.getElementById("floppy-heading");
const toFloppyLine = document.getElementById("to-floppy-line");
const imageChooser = document.getElementById("image-file");
const openedSection = document.getElementById("opened");
const openedMessage = document.getElementById("opened-message");
const openedFiles = document.getElementById("opened-files");
const addSection = document.getElementById("add-to-image");
const addButton = document.getElementById("add-image");
const replaceBox = document.getElementById("replace");
let downloadUrls = [];
let converted = [];  // the batch's EXL files, in order: { number, output }; no dump turned back
let opened = null;  // the floppy image opened: { name, bytes }
let openedUrls = [];

const outcomeTexts = ["Converted.", "Refused: no file was made.", "Failed: no file was made."];
const outcomeClasses = ["converted", "refused", "fatal"];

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

// A transcript that scrolls sideways is a stop for the keyboard, so that its
// hidden part can be reached; one that fits the window is not. Said again
// when the window's width changes, as zooming changes it.
function markScrollingTranscripts() {
  const pres = [...runsList.querySelectorAll("pre.console")];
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

// One run as elements: its number and the file's name, what became of it,
// the transcript and the download. Two files of one name differ by number.
function runItem(number, fileName, run) {
  const item = document.createElement("li");
  item.id = `result-${number}`;
  const heading = document.createElement("h3");
  heading.textContent = `${number}. ${fileName}`;
  const outcome = document.createElement("p");
  outcome.className = `outcome ${outcomeClasses[run.status]}`;
  outcome.textContent = outcomeTexts[run.status];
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
    runsList.append(runItem(i + 1, file.name, run));
  }
  markScrollingTranscripts();
  floppySection.hidden = converted.length === 0;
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

function clearFloppy() {
  floppyNames.tBodies[0].replaceChildren();
  floppyNames.hidden = true;
  floppyMessage.className = "";
  floppyMessage.textContent = "";
  floppyButton.disabled = false;
}

function refuseFloppy(error, outcome) {
  floppyMessage.className = "refused";
  floppyMessage.textContent = `${error.message} ${outcome}`;
}

// Whether the batch fits the chosen format, said before any click: a batch
// that does not fit leaves the button unavailable.
async function checkFloppy() {
  clearFloppy();
  try {
    await floppyImage(converted.map((entry) => entry.output), { format: chosenFormat() });
  } catch (error) {
    refuseFloppy(error, "No image can be made.");
    floppyButton.disabled = true;
  }
}

async function makeFloppyImage() {
  const format = chosenFormat();
  clearFloppy();
  let image;
  try {
    image = await floppyImage(converted.map((entry) => entry.output), { format, date: new Date() });
  } catch (error) {
    refuseFloppy(error, "No image was made.");
    return;
  }
  save(image.bytes, "harpfold.img");
  showNames(image.names);
  floppyMessage.textContent = `harpfold.img: ${counted(converted.length, "file")} on a ${formatTitle(format)} floppy.`;
}

const formatTitle = (format) => (format === "720" ? "720 KB" : "1.44 MB");

// The name each file of the batch got on the disk.
function showNames(names) {
  const tbody = floppyNames.tBodies[0];
  names.forEach((shortName, i) => {
    const row = tbody.insertRow();
    row.insertCell().textContent = String(converted[i].number);
    const cell = row.insertCell();
    cell.className = "short";
    cell.textContent = shortName;
    row.insertCell().textContent = converted[i].output.name;
  });
  floppyNames.hidden = false;
}

// ---- An image that is there already: opened, listed and added to.

// The sizes of the images the page opens: 720 KB and 1.44 MB.
const imageSizes = [737280, 1474560];

const twoDigits = (n) => String(n).padStart(2, "0");
const shownDate = (date) =>
  `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())} ` +
  `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;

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

// Lists an image's files, each with a link that saves it under its own
// name; an EXL file also offers its dump, as exl2syx writes it.
async function showImage(name, disk) {
  for (const url of openedUrls) URL.revokeObjectURL(url);
  openedUrls = [];
  const tbody = openedFiles.tBodies[0];
  tbody.replaceChildren();
  for (const file of disk.files) {
    const row = tbody.insertRow();
    const link = savingLink(file.bytes, file.path.slice(file.path.lastIndexOf("/") + 1), openedUrls);
    link.textContent = file.path;
    const cell = row.insertCell();
    cell.append(link);
    if (await isExlFile(file.bytes)) {
      const back = await exlToSyx(link.download, file.bytes);
      if (back.output) {
        const dumpLink = savingLink(back.output.bytes, back.output.name, openedUrls);
        dumpLink.textContent = back.output.name;
        dumpLink.className = "dump";
        cell.append(" (its dump: ", dumpLink, ")");
      }
    }
    row.insertCell().textContent = counted(file.size, "byte");
    row.insertCell().textContent = shownDate(file.date);
  }
  openedFiles.hidden = disk.files.length === 0;
  openedSection.hidden = false;
  openedMessage.className = "";
  const label = disk.label ? `, labelled ${disk.label}` : "";
  openedMessage.textContent = `${name}: a ${formatTitle(disk.format)} floppy${label}, ${counted(disk.files.length, "file")}, ${counted(disk.free, "byte")} free.`;
}

// Opens an image: true when it reads. A refusal is shown unless `quiet`
// (a dropped file that does not read as a floppy is a dump).
async function openImage(name, bytes, quiet) {
  let disk;
  try {
    disk = await readFloppyImage(bytes);
  } catch (error) {
    if (quiet) return false;
    opened = null;
    openedFiles.hidden = true;
    openedSection.hidden = false;
    openedMessage.className = "refused";
    openedMessage.textContent = `${name}: ${error.message} The image was not opened.`;
    showAdding();
    return false;
  }
  opened = { name, bytes };
  await showImage(name, disk);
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
  clearFloppy();
  let added;
  try {
    added = await addToFloppyImage(opened.bytes, converted.map((entry) => entry.output), {
      date: new Date(),
      replace: replaceBox.checked,
    });
  } catch (error) {
    refuseFloppy(error, "No image was made.");
    return;
  }
  save(added.bytes, opened.name);
  showNames(added.names);
  floppyMessage.textContent = `${opened.name}: ${counted(converted.length, "file")} added.`;
  await openImage(opened.name, added.bytes, false);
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
for (const radio of document.querySelectorAll("input[name=format]")) {
  radio.addEventListener("change", () => whenIdle(checkFloppy));
}

// Past every result to the image, with the keyboard's place moved there.
document.getElementById("to-floppy").addEventListener("click", (event) => {
  event.preventDefault();
  floppyHeading.focus();
  floppyHeading.scrollIntoView();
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
