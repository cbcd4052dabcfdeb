// The page: each chosen or dropped file is one run of the converter, shown
// as its transcript and, when converted, a link to the EXL file. A file's
// name is outside input: it reaches the page only through textContent and
// attributes.

const runsList = document.getElementById("runs");
const summary = document.getElementById("summary");
const chooser = document.getElementById("dumps");
let downloadUrls = [];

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
      bell.textContent = "BEL";
      bell.title = "the bell";
      pre.append(bell);
    }
    pre.append(piece);
  });
}

// One run as elements: the file's name, what became of it, the transcript
// and the download.
function runItem(fileName, run) {
  const item = document.createElement("li");
  const heading = document.createElement("h3");
  heading.textContent = fileName;
  const outcome = document.createElement("p");
  outcome.className = `outcome ${outcomeClasses[run.status]}`;
  outcome.textContent = outcomeTexts[run.status];
  const pre = document.createElement("pre");
  pre.className = "console";
  pre.tabIndex = 0;  // it may scroll sideways: the keyboard must reach it
  pre.setAttribute("aria-label", `Transcript for ${fileName}`);
  transcript(run.console, pre);
  item.append(heading, outcome, pre);

  if (run.output) {
    const url = URL.createObjectURL(new Blob([run.output.bytes], { type: "application/octet-stream" }));
    downloadUrls.push(url);
    const line = document.createElement("p");
    const link = document.createElement("a");
    link.href = url;
    link.download = run.output.name;
    link.textContent = run.output.name;
    line.append("Download: ", link, ` (${run.output.bytes.length} bytes)`);
    item.append(line);
  }
  return item;
}

function counted(n, what) {
  return `${n} ${what}${n === 1 ? "" : "s"}`;
}

async function convertBatch(files) {
  if (files.length === 0) return;
  for (const url of downloadUrls) URL.revokeObjectURL(url);
  downloadUrls = [];
  runsList.replaceChildren();
  summary.textContent = `Converting ${counted(files.length, "file")}…`;
  const counts = [0, 0, 0];
  for (const file of files) {
    const run = await convert(file.name, new Uint8Array(await file.arrayBuffer()));
    counts[run.status] += 1;
    runsList.append(runItem(file.name, run));
  }
  const parts = [`${counts[0]} converted`];
  if (counts[1]) parts.push(`${counts[1]} refused`);
  if (counts[2]) parts.push(`${counts[2]} failed`);
  summary.textContent = `${counted(files.length, "file")}: ${parts.join(", ")}.`;
}

chooser.addEventListener("change", () => {
  convertBatch([...chooser.files]);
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
  convertBatch([...event.dataTransfer.files]);
});
