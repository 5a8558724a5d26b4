// The page around the two readers: it starts a reader in the module, feeds
// it keys from the keyboard and the key bar, draws its screen on the canvas,
// and maps disks the user opens. Tests and scripts use window.reader.
(function () {
  "use strict";

  const PROGRAMS = { article: 0, showcase: 1 };
  const SAMPLE_DISKS = { article: "/disks/article", showcase: "/disks/showcase" };
  const FONT = "/font/default8x16.psf.gz";
  const BLINK_MS = 267; // the adapter's blink: 16 frames on, 16 off at 60 Hz
  // Ctrl-], the key that ends a demo on the built-in runner (its Stop key).
  const END_CHILD_KEY = "1D:1B";
  // The key bar: the PC keys, as --keys names them, and their labels.
  const KEY_BAR = [
    ["F1", "F1"], ["F2", "F2"], ["F3", "F3"], ["F4", "F4"], ["F5", "F5"],
    ["F6", "F6"], ["F7", "F7"], ["F8", "F8"], ["F9", "F9"], ["F10", "F10"],
    ["Esc", "Esc"], ["PgUp", "PgUp"], ["PgDn", "PgDn"], ["Home", "Home"], ["End", "End"],
    ["Up", "\u2191"], ["Down", "\u2193"], ["Plus", "+"], ["Minus", "\u2212"],
  ];
  // Keys of the browser's keyboard event (event.key) and their --keys names.
  const NAMED_KEYS = {
    Escape: "Esc", PageUp: "PgUp", PageDown: "PgDn", Home: "Home", End: "End",
    ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "00:4B", ArrowRight: "00:4D",
    Enter: "Enter", " ": "Space", "+": "Plus", "-": "Minus",
  };

  const canvas = document.getElementById("screen");
  const frame = document.getElementById("frame");
  const statusLine = document.getElementById("status");
  const context = canvas.getContext("2d");

  let module = null;
  let settings = { program: "article", mono: false, coprocessor: false };
  let userDrives = {}; // letter ("A" or "C") -> { path, name } of a disk the user opened
  let running = null; // the promise of the run in progress
  let ended = false; // the reader has returned to DOS
  let stopping = false;
  let lastStatus = 0; // how the last run ended: reader_run's status
  let keyWaiter = null; // settles the reader's pending key wait
  const queue = []; // keys typed ahead: { code, done }
  let taken = []; // resolvers of keys the reader has taken, settled at its next wait
  let firstPanel = null; // resolver of the current start's promise
  let blinkVisible = true;
  let childRunning = false; // a demo runs on the built-in 8086
  let writtenHash = ""; // the address as the page last wrote it

  // --- The module's side ---------------------------------------------------

  function nextKey() {
    // The address follows the article and its top line as the user reads.
    showChoices();
    for (const done of taken) done();
    taken = [];
    if (firstPanel) {
      firstPanel();
      firstPanel = null;
    }
    if (stopping) return Promise.resolve(-1);
    if (queue.length) return Promise.resolve(take(queue.shift()));
    return new Promise((resolve) => {
      keyWaiter = resolve;
    });
  }

  // A demo's poll at each of its refreshes: the browser draws and runs its
  // events first.
  function pollKey() {
    return new Promise((resolve) => setTimeout(resolve, 0)).then(() => {
      if (stopping) return -1;
      return queue.length ? take(queue.shift()) : -2;
    });
  }

  function take(key) {
    if (key.done) taken.push(key.done);
    return key.code;
  }

  // Hands a key to the reader's wait, else queues it (`first`: ahead of
  // the keys typed before it).
  function deliver(key, first = false) {
    if (keyWaiter && !stopping) {
      const resolve = keyWaiter;
      keyWaiter = null;
      resolve(take(key));
    } else if (first) {
      queue.unshift(key);
    } else {
      queue.push(key);
    }
  }

  // The module says when a demo starts and ends: the Stop key is there for
  // it only.
  function setChildRunning(on) {
    childRunning = on;
    const button = document.getElementById("stop-child");
    if (button) button.disabled = !on;
  }

  // --- Drawing ---------------------------------------------------------------

  function cssColour(rgb) {
    return "#" + rgb.toString(16).padStart(6, "0");
  }

  function draw() {
    if (!module) return;
    const pixels = module._reader_render(blinkVisible ? 1 : 0);
    if (pixels) {
      const width = module._reader_image_width();
      const height = module._reader_image_height();
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        fit();
      }
      const image = new ImageData(
        new Uint8ClampedArray(module.HEAPU8.buffer, pixels, width * height * 4).slice(), width, height);
      context.putImageData(image, 0, 0);
    }
    const border = module._reader_mono() ? 0 : module._reader_border();
    frame.style.background = cssColour(module._reader_palette(border));
    screenTextChanged();
  }

  // The canvas at the largest whole multiple of its size that fits, in a
  // frame of the border colour as wide as the desktop window's (32 and 24 of
  // the text area's pixels each side); scaled down to the width there is
  // when not even one fits (a narrow window, a phone).
  const BORDER_X = 32, BORDER_Y = 24;
  function fit() {
    const width = document.documentElement.clientWidth || window.innerWidth;
    const across = (width - 32) / (canvas.width + 2 * BORDER_X);
    const room = Math.min(across, Math.max(1, (window.innerHeight - 160) / (canvas.height + 2 * BORDER_Y)));
    const scale = room >= 1 ? Math.floor(room) : Math.max(0.1, across);
    canvas.style.width = canvas.width * scale + "px";
    canvas.style.height = canvas.height * scale + "px";
    frame.style.padding = BORDER_Y * scale + "px " + BORDER_X * scale + "px";
  }

  // --- Runs ------------------------------------------------------------------

  function say(text) {
    statusLine.textContent = text;
  }

  async function stop() {
    if (!running) return;
    stopping = true;
    if (keyWaiter) {
      const resolve = keyWaiter;
      keyWaiter = null;
      resolve(-1);
    }
    await running;
  }

  // Starts a reader; the promise settles when it first waits for a key.
  // Starts run one after another, in the order asked.
  let starts = Promise.resolve();
  function start(program, options) {
    const next = starts.then(() => startNow(program, options));
    starts = next.catch(() => {});
    return next;
  }

  async function startNow(program, options) {
    if (!(program in PROGRAMS)) throw new Error("no such program: " + program);
    options = options || {};
    await stop();
    settings = { program, mono: !!options.mono, coprocessor: !!options.coprocessor };
    if (options.keepDrive !== true) userDrives = {};
    showChoices();
    queue.length = 0;
    taken = [];
    ended = false;
    stopping = false;
    // The sample disk is drive C unless the user opened a disk: the reader
    // looks on C before A, so a disk opened as A alone leaves C empty.
    const own = Object.keys(userDrives).length > 0;
    const drives = { A: "", C: own ? "" : SAMPLE_DISKS[program] };
    for (const letter in userDrives) drives[letter] = userDrives[letter].path;
    showDrives(own);
    const shown = new Promise((resolve) => {
      firstPanel = resolve;
    });
    say(Object.keys(userDrives).sort().map((l) => "Drive " + l + ": " + userDrives[l].name).join("; "));
    // A link to a line of an article: the run goes there by the menus' keys.
    const article = options.article ? String(options.article) : "";
    const line = options.article ? Number(options.line) || 1 : 0;
    const run = module.ccall("reader_run", "number",
                             ["number", "number", "number", "string", "string", "string", "number"],
                             [PROGRAMS[program], settings.mono ? 1 : 0, settings.coprocessor ? 1 : 0,
                              drives.A, drives.C, article, line],
                             { async: true });
    running = run.then((status) => {
      running = null;
      setChildRunning(false);
      draw();
      if (firstPanel) {
        firstPanel();
        firstPanel = null;
      }
      for (const done of taken) done();
      taken = [];
      for (const key of queue.splice(0)) if (key.done) key.done();
      lastStatus = status;
      if (status >= 2) say("Cannot open the drive: " + module.UTF8ToString(module._reader_error()));
      if (status === 0) {
        ended = true;
        say("The reader has returned to DOS: press a key to start it again.");
      }
      return status;
    });
    await Promise.race([shown, running]);
  }

  // Which disk each drive holds, under the screen.
  function showDrives(own) {
    const holds = (letter) => userDrives[letter] ? userDrives[letter].name
                              : letter === "C" && !own ? "the sample disk" : "nothing";
    document.getElementById("drives").textContent =
      "Drive A: " + holds("A") + ". Drive C: " + holds("C") + ".";
  }

  // The machine the reader runs on, as chosen now: kept when the page starts
  // a reader again.
  function machineChoices() {
    return { mono: settings.mono, coprocessor: settings.coprocessor };
  }

  function showChoices() {
    for (const name of Object.keys(PROGRAMS))
      document.getElementById("pick-" + name).setAttribute("aria-pressed", String(name === settings.program));
    document.getElementById("adapter").value = settings.mono ? "mono" : "colour";
    document.getElementById("coprocessor").checked = settings.coprocessor;
    const hash = "#" + settings.program + (settings.mono ? "&mono" : "") +
                 (settings.coprocessor ? "&coprocessor" : "") + articleInHash();
    if (location.hash !== hash) history.replaceState(null, "", hash);
    writtenHash = hash;
  }

  // The article the viewer shows and its top line, as the address has them
  // ("&article=TOC.TXT&line=12"), "" outside the viewer.
  function articleInHash() {
    if (!module) return "";
    const article = module.UTF8ToString(module._reader_article());
    if (!article) return "";
    return "&article=" + encodeURIComponent(article) + "&line=" + module._reader_top_line();
  }

  function fromHash() {
    const words = location.hash.replace(/^#/, "").split(/[&,+;]/);
    const value = (name) => {
      const word = words.find((w) => w.startsWith(name + "="));
      return word === undefined ? "" : decodeURIComponent(word.slice(name.length + 1));
    };
    const article = value("article");
    const line = Number.parseInt(value("line"), 10);
    return {
      program: words.includes("showcase") ? "showcase" : "article",
      options: { mono: words.includes("mono"), coprocessor: words.includes("coprocessor"),
                 article, line: line > 0 ? line : 1 },
    };
  }

  // --- Keys ------------------------------------------------------------------

  // Calls an export with a string argument. Not ccall: while a run waits
  // for a key, ccall would take the call for the run's own resumption.
  function callWithString(exported, text) {
    const bytes = new TextEncoder().encode(String(text));
    const address = module._malloc(bytes.length + 1);
    module.HEAPU8.set(bytes, address);
    module.HEAPU8[address + bytes.length] = 0;
    try {
      return exported(address);
    } finally {
      module._free(address);
    }
  }

  function keyCode(name) {
    const code = callWithString(module._reader_key_code, name);
    if (code < 0) throw new Error("not a key name: " + name);
    return code;
  }

  // Types a key; the promise settles when the reader next waits for a key.
  function press(name) {
    let code;
    try {
      code = keyCode(name);
    } catch (e) {
      return Promise.reject(e);
    }
    if (ended) return start(settings.program, { ...machineChoices(), keepDrive: true });
    return new Promise((resolve) => deliver({ code, done: resolve }));
  }

  function modifiedFunctionKey(n, event) {
    if (event.altKey) return "00:" + (0x67 + n).toString(16);
    if (event.ctrlKey) return "00:" + (0x5d + n).toString(16);
    if (event.shiftKey) return "00:" + (0x53 + n).toString(16);
    return "F" + n;
  }

  function nameOfEvent(event) {
    // F11, the search line, is held back from the browser's full screen.
    if (event.key === "F11" && !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey)
      return "F11";
    if (event.key === "Backspace" && module && module._reader_searching()) return "08:0E";
    const f = /^F([1-9]|10)$/.exec(event.key);
    if (f) return modifiedFunctionKey(Number(f[1]), event);
    // While a demo runs, Ctrl-] ends it and Ctrl-C is the PC's (03h, which
    // DOS takes for a break); otherwise the browser keeps Ctrl-C for copying.
    if (childRunning && event.ctrlKey && !event.altKey && !event.metaKey) {
      if (event.code === "BracketRight") return END_CHILD_KEY;
      if (event.code === "KeyC") return "03:2E";
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return null;
    if (event.code === "NumpadAdd") return "2B:4E";
    if (event.code === "NumpadSubtract") return "2D:4A";
    if (event.key in NAMED_KEYS) return NAMED_KEYS[event.key];
    if (event.key.length === 1 && event.key >= "!" && event.key <= "~") return event.key;
    return null;
  }

  function onKeyDown(event) {
    if (!module || event.target.closest("select, input, textarea, dialog")) return;
    if (pageKey(event)) return;
    const name = nameOfEvent(event);
    if (name === null) return;
    event.preventDefault();
    event.stopPropagation();
    press(name).catch(() => {});
  }

  function buildKeyBar() {
    const bar = document.getElementById("keybar");
    for (const [name, label] of KEY_BAR) {
      const button = document.createElement("button");
      button.type = "button";
      button.tabIndex = -1;
      button.textContent = label;
      button.dataset.key = name;
      button.addEventListener("mousedown", (event) => event.preventDefault());
      button.addEventListener("click", () => press(name).catch(() => {}));
      bar.appendChild(button);
    }
    // Stop: Ctrl-], which ends a running demo and goes back to the reader.
    const stopButton = document.createElement("button");
    stopButton.type = "button";
    stopButton.tabIndex = -1;
    stopButton.id = "stop-child";
    stopButton.className = "stop";
    stopButton.textContent = "Stop";
    stopButton.title = "End the demo and go back to the reader (Ctrl-])";
    stopButton.disabled = !childRunning;
    stopButton.addEventListener("mousedown", (event) => event.preventDefault());
    stopButton.addEventListener("click", stopChild);
    bar.appendChild(stopButton);
    buildCopyButtons(bar);
  }

  // Ends the demo that runs, ahead of any key typed before; nothing when
  // none runs.
  function stopChild() {
    if (!childRunning || !module) return;
    deliver({ code: keyCode(END_CHILD_KEY), done: null }, true);
  }

  // --- Disks the user opens --------------------------------------------------

  let opened = 0;

  // Maps the files to a drive: one file is a drive as --drive takes it (an
  // archive libarchive knows, else a disk image); a set of files, or one
  // that is neither, becomes a folder of files. A damaged archive is not
  // taken for a file: the status line says why it cannot be opened.
  async function openFiles(files, letter) {
    files = Array.from(files);
    if (!files.length) return;
    const FS = module.FS;
    const base = "/user/" + (++opened);
    FS.mkdirTree(base + "/files");
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      FS.writeFile(base + "/files/" + file.name.replace(/[\/\\]/g, "_"), bytes);
    }
    const name = files.length === 1 ? files[0].name : files.length + " files";
    const folder = { path: base + "/files", name };
    const restart = () => start(settings.program, { ...machineChoices(), keepDrive: true });
    if (files.length === 1) {
      const file = base + "/files/" + files[0].name.replace(/[\/\\]/g, "_");
      // An archive of several floppy images: the one the user picks, as
      // ARCHIVE:MEMBER opens it.
      const images = archiveImages(file);
      if (images.length > 1) {
        const member = await chooseImage(name, images, letter);
        if (member === null) {
          say(name + ": no floppy image chosen, the drives are as they were.");
          return;
        }
        userDrives[letter] = { path: file + ":" + member, name: name + ": " + member };
        await restart();
        if (!running && !ended) delete userDrives[letter];
        return;
      }
      userDrives[letter] = { path: file, name };
      lastStatus = 0;
      await restart();
      if (running || ended) return;
      if (lastStatus === 3) {
        delete userDrives[letter];
        return;
      }
      // Neither an archive nor an image: the file alone as a folder.
    }
    userDrives[letter] = folder;
    await restart();
  }

  // The paths of the floppy images in the archive at `file` (none when it
  // is no archive).
  function archiveImages(file) {
    const list = module.UTF8ToString(callWithString(module._reader_archive_images, file));
    return list ? list.split("\n") : [];
  }

  // Asks which of the archive's floppy images to open as the drive; the
  // promise settles with its path, or null when the user cancels (or opens
  // something else meanwhile). The keyboard is the screen's again after.
  let choosing = null; // settles the choice on show
  function chooseImage(name, images, letter) {
    if (choosing) choosing(null);
    const dialog = document.getElementById("image-choice");
    const list = document.getElementById("image-list");
    document.getElementById("image-choice-title").textContent =
      name + " holds " + images.length + " floppy images: which is drive " + letter + "?";
    list.replaceChildren(...images.map((image) => new Option(image, image)));
    list.size = Math.min(Math.max(images.length, 2), 10);
    list.selectedIndex = 0;
    return new Promise((resolve) => {
      choosing = (member) => {
        choosing = null;
        if (dialog.open) dialog.close();
        frame.focus();
        resolve(member);
      };
      if (!dialog.open) dialog.showModal();
      list.focus();
    });
  }

  function wireImageChoice() {
    const dialog = document.getElementById("image-choice");
    const list = document.getElementById("image-list");
    const pick = () => choosing && choosing(list.value || null);
    document.getElementById("image-open").addEventListener("click", pick);
    document.getElementById("image-cancel").addEventListener("click", () => choosing && choosing(null));
    list.addEventListener("dblclick", pick);
    list.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      pick();
    });
    // Esc cancels; a dialog the browser closes by itself cancels too (its
    // close event comes later: a new choice may be open by then).
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      if (choosing) choosing(null);
    });
    dialog.addEventListener("close", () => {
      if (choosing && !dialog.open) choosing(null);
    });
  }

  function wireDiskInputs() {
    const input = document.getElementById("disk-files");
    const letter = document.getElementById("drive-letter");
    input.addEventListener("change", () => {
      frame.focus();
      openFiles(input.files, letter.value).finally(() => {
        input.value = "";
        frame.focus();
      });
    });
    letter.addEventListener("change", () => frame.focus());
    document.addEventListener("dragover", (event) => {
      event.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      document.body.classList.remove("dragging");
      if (event.dataTransfer && event.dataTransfer.files.length)
        openFiles(event.dataTransfer.files, letter.value).finally(() => frame.focus());
    });
    document.getElementById("sample-disk").addEventListener("click", () =>
      start(settings.program, machineChoices()).then(() => frame.focus()));
  }

  // --- Controls --------------------------------------------------------------

  function screenshot() {
    canvas.toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = settings.program + "-screen.png";
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, "image/png");
  }

  function wireControls() {
    for (const name of Object.keys(PROGRAMS))
      document.getElementById("pick-" + name).addEventListener("click", () =>
        start(name, machineChoices()).then(() => frame.focus()));
    // Each control gives the keyboard back to the screen once used: the
    // next F1 goes to the reader, and an arrow key never changes a choice.
    document.getElementById("adapter").addEventListener("change", (event) => {
      frame.focus();
      start(settings.program, { ...machineChoices(), mono: event.target.value === "mono", keepDrive: true });
    });
    document.getElementById("coprocessor").addEventListener("change", (event) => {
      frame.focus();
      start(settings.program, { ...machineChoices(), coprocessor: event.target.checked, keepDrive: true });
    });
    document.getElementById("screenshot").addEventListener("click", () => {
      screenshot();
      frame.focus();
    });
    window.addEventListener("hashchange", () => {
      const wanted = fromHash();
      // A link to another article (not the address as the page wrote it).
      const linked = wanted.options.article && location.hash !== writtenHash;
      if (wanted.program !== settings.program || wanted.options.mono !== settings.mono ||
          wanted.options.coprocessor !== settings.coprocessor || linked)
        start(wanted.program, wanted.options);
    });
    window.addEventListener("resize", fit);
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("keydown", unlockSound, true);
    document.addEventListener("pointerdown", unlockSound, true);
    const mute = document.getElementById("mute");
    mute.addEventListener("change", () => {
      muted = mute.checked;
      frame.focus();
    });
    setInterval(() => {
      blinkVisible = !blinkVisible;
      if (module._reader_blinks()) draw();
    }, BLINK_MS);
  }

  // --- Sound -----------------------------------------------------------------

  // The speaker's samples (16-bit mono, 44,100 a second) as AudioBuffers
  // played one after another on the context's clock. The context is made at
  // the first key or click: browsers let a page start sound only then.
  const SAMPLE_RATE = 44100;
  const LEAD_SECONDS = 0.05; // silence ahead of the sound after a gap
  const MOST_AHEAD_SECONDS = 0.3; // a demo ahead of the clock by more loses sound
  let audio = null;
  let muted = false;
  let soundAt = 0; // when the next samples play, on the context's clock
  const soundCount = { played: 0, dropped: 0 };

  function unlockSound() {
    try {
      if (!audio) audio = new AudioContext();
      if (audio.state === "suspended") audio.resume().catch(() => {});
    } catch (e) {
      audio = null; // no sound in this browser
    }
  }

  function playSound(samples) {
    if (muted || !audio || audio.state !== "running" || !samples.length) {
      soundCount.dropped += samples.length;
      return;
    }
    const now = audio.currentTime;
    if (soundAt < now) soundAt = now + LEAD_SECONDS;
    if (soundAt - now > MOST_AHEAD_SECONDS) {
      soundCount.dropped += samples.length;
      return;
    }
    const buffer = audio.createBuffer(1, samples.length, SAMPLE_RATE);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) data[i] = samples[i] / 32768;
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start(soundAt);
    soundAt += samples.length / SAMPLE_RATE;
    soundCount.played += samples.length;
  }

  function beep() {
    if (muted || !audio || audio.state !== "running") return;
    try {
      const tone = audio.createOscillator();
      const gain = audio.createGain();
      tone.type = "square";
      tone.frequency.value = 880;
      gain.gain.value = 0.05;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (e) {
      // no sound in this browser
    }
  }

  // --- Copying, and the screen for screen readers ----------------------------

  // Ctrl+Shift+C copies the screen's text, Ctrl+Shift+A the file the viewer
  // shows (the screen outside it), as the window's keys do; so do the key
  // bar's Copy and Copy file. The status line says what was copied.
  async function copy(wholeFile) {
    const text = module.UTF8ToString(module._reader_copy(wholeFile ? 1 : 0));
    const name = module.UTF8ToString(module._reader_copy_name());
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      say("Cannot copy to the clipboard: " + e.message);
      throw e;
    }
    say("Copied " + name + " to the clipboard.");
    return text;
  }

  // The keys the page keeps: the copy keys, and Enter or Space on a menu
  // entry's button, which presses it.
  function pageKey(event) {
    if (event.target.closest("#menu-entries") && (event.key === "Enter" || event.key === " "))
      return true;
    if (!event.ctrlKey || !event.shiftKey || event.altKey || event.metaKey) return false;
    if (event.code !== "KeyC" && event.code !== "KeyA") return false;
    event.preventDefault();
    event.stopPropagation();
    if (!event.repeat) copy(event.code === "KeyA").catch(() => {});
    return true;
  }

  function buildCopyButtons(bar) {
    const buttons = [
      ["copy-screen", "Copy", "Copy the screen's text (Ctrl+Shift+C)", false],
      ["copy-file", "Copy file", "Copy the whole file the viewer shows, else the screen (Ctrl+Shift+A)", true],
    ];
    for (const [id, label, title, wholeFile] of buttons) {
      const button = document.createElement("button");
      button.type = "button";
      button.tabIndex = -1;
      button.id = id;
      button.className = id === "copy-screen" ? "copy" : "";
      button.textContent = label;
      button.title = title;
      button.addEventListener("mousedown", (event) => event.preventDefault());
      button.addEventListener("click", () => {
        copy(wholeFile).catch(() => {});
        focusScreen();
      });
      bar.appendChild(button);
    }
  }

  // The element that takes the keys: the canvas's frame, or the text view.
  function focusScreen() {
    (textViewOn ? textView : frame).focus();
  }

  // Box drawing and block elements, which a screen reader would read out
  // one by one.
  const DRAWING = /[\u2500-\u259F]/g;
  // A menu entry of the screen: "<F1> : Table of Contents", "<F10>: Grabbag!";
  // its text ends at two blanks or the end of the row.
  const MENU_ENTRY = /<([A-Za-z][A-Za-z0-9]{0,4})>\s*:\s*(\S(?:.*?\S)?)(?=\s{2,}|\s*$)/g;
  const ANNOUNCE_MS = 200; // changes coming faster are told as one

  const textView = document.getElementById("text-view");
  const liveText = document.getElementById("screen-text");
  const entryList = document.getElementById("menu-entries");
  let textViewOn = false;
  let shownText = null; // the screen's text when last looked at
  let toldText = null; // what the live region holds
  let shownEntries = "";
  let announceTimer = 0;

  // The screen's rows for a screen reader: without the drawing characters,
  // each trimmed, blank rows left out.
  function readableText(text) {
    return text.split("\n").map((row) => row.replace(DRAWING, " ").trim()).filter((row) => row)
      .join("\n");
  }

  // The menu entries on the screen, each the key that chooses it and its text.
  function menuEntries(text) {
    const entries = [];
    for (const row of text.split("\n")) {
      for (const match of row.replace(DRAWING, " ").matchAll(MENU_ENTRY)) {
        try {
          keyCode(match[1]);
        } catch (e) {
          continue; // not a key the reader takes
        }
        entries.push({ key: match[1], name: match[2] });
      }
    }
    return entries;
  }

  // Called at each drawing: the text view and the menu's buttons follow the
  // screen at once, the live region once the text has held still a moment.
  function screenTextChanged() {
    const text = module.UTF8ToString(module._reader_screen_text());
    if (text === shownText) return;
    shownText = text;
    if (textViewOn) textView.textContent = text;
    showMenuEntries(menuEntries(text));
    clearTimeout(announceTimer);
    announceTimer = setTimeout(announce, ANNOUNCE_MS);
  }

  function announce() {
    const readable = readableText(shownText || "");
    if (readable === toldText) return;
    toldText = readable;
    liveText.textContent = readable;
  }

  function showMenuEntries(entries) {
    const key = JSON.stringify(entries);
    if (key === shownEntries) return;
    shownEntries = key;
    const hadFocus = entryList.contains(document.activeElement);
    entryList.replaceChildren(...entries.map(({ key, name }) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = name;
      button.dataset.key = key;
      button.setAttribute("aria-keyshortcuts", key);
      button.title = key;
      button.addEventListener("click", () => press(key).catch(() => {}));
      item.appendChild(button);
      return item;
    }));
    // A button pressed has gone with its panel: the next panel's first
    // entry, or the screen, takes the focus.
    if (hadFocus) {
      const first = entryList.querySelector("button");
      if (first) first.focus();
      else focusScreen();
    }
  }

  // The text view: the screen as plain text in place of the canvas,
  // selectable, its size following the window; the keys still go to the
  // reader.
  function setTextView(on) {
    textViewOn = !!on;
    document.getElementById("text-view-switch").checked = textViewOn;
    frame.hidden = textViewOn;
    textView.hidden = !textViewOn;
    if (textViewOn) textView.textContent = shownText !== null ? shownText : module.UTF8ToString(module._reader_screen_text());
    focusScreen();
  }

  function wireScreenReaders() {
    document.getElementById("text-view-switch").addEventListener("change", (event) =>
      setTextView(event.target.checked));
  }

  // --- Start -----------------------------------------------------------------

  // The module's WebAssembly, kept in the page gzip-compressed. A plain
  // loop over atob's string: Uint8Array.from with a function per byte takes
  // ten times as long.
  async function wasmBinary() {
    const text = atob(document.getElementById("readers-wasm").textContent.trim());
    const packed = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) packed[i] = text.charCodeAt(i);
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  const ready = wasmBinary().then((binary) => createReaders({
    wasmBinary: binary,
    readerFrame: draw,
    readerNextKey: nextKey,
    readerPollKey: pollKey,
    readerBeep: beep,
    readerSound: playSound,
    readerChildRunning: setChildRunning,
  })).then((instance) => {
    module = instance;
    if (!callWithString(module._reader_load_font, FONT))
      throw new Error(module.UTF8ToString(module._reader_error()));
    buildKeyBar();
    wireControls();
    wireDiskInputs();
    wireImageChoice();
    wireScreenReaders();
    fit();
    const wanted = fromHash();
    return start(wanted.program, wanted.options);
  });

  window.reader = {
    ready,
    screenText: () => module.UTF8ToString(module._reader_screen_text()),
    screenDump: () => module.HEAPU8.slice(module._reader_cells(), module._reader_cells() + 4000),
    press,
    start,
    // The sound so far: the audio context's state ("none" before the first
    // key or click), samples played and dropped (muted, no context, ahead).
    sound: () => ({ state: audio ? audio.state : "none", muted, ...soundCount }),
    childRunning: () => childRunning,
    // The clipboard: the screen's text, or the file the viewer shows (the
    // screen outside it); each settles with the text copied.
    copyText: () => copy(false),
    copyFile: () => copy(true),
    // What a screen reader gets: the live region's text and the menu
    // entries on the screen ({key, name}).
    readableText: () => liveText.textContent,
    menuEntries: () => menuEntries(module.UTF8ToString(module._reader_screen_text())),
    textView: (on) => setTextView(on),
  };
})();
