// The service's page: bells with their state and VMS clients, a button per bell that raises an
// alarm, the live log from the event stream, a form to add a bell, a scenario run and a running
// repeat's figures. Plain browser code, nothing fetched from elsewhere.
"use strict";

const kMaxLogLines = 500;       // the log keeps the newest lines, oldest dropped
const kMaxChartPoints = 120;    // latency points in the chart
const kRefreshMs = 2000;        // how often the bell list is read again

// The token, asked once when the service wants one and kept for this browser session.
function Token() { return sessionStorage.getItem("kestrune-token") || ""; }

async function Api(method, path, body) {
  for (let attempt = 0; attempt < 2; ++attempt) {
    const headers = { "Content-Type": "application/json" };
    if (Token()) headers["Authorization"] = "Bearer " + Token();
    const res = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    if (res.status === 401 && attempt === 0) {
      const token = prompt("토큰 :");
      if (token === null) return { status: 401, body: null };
      sessionStorage.setItem("kestrune-token", token);
      continue;
    }
    const text = await res.text();
    let parsed = null;
    try { parsed = text ? JSON.parse(text) : null; } catch (e) { parsed = text; }
    return { status: res.status, body: parsed };
  }
}

function AddLogLine(text) {
  const log = document.getElementById("log");
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  const line = document.createElement("div");
  line.textContent = text;
  log.appendChild(line);
  while (log.childNodes.length > kMaxLogLines) log.removeChild(log.firstChild);
  if (atEnd) log.scrollTop = log.scrollHeight;
}

function Cell(row, text) {
  const cell = row.insertCell();
  cell.textContent = text === undefined || text === null ? "" : String(text);
  return cell;
}

async function RaiseAlarm(bell, cameraInput) {
  const body = bell.kind === "newsol" ? { camera: Number(cameraInput.value || 0) } : {};
  const reply = await Api("POST", "/api/v1/bells/" + bell.id + "/alarm", body);
  if (reply.status >= 400 && reply.body && reply.body.detail) AddLogLine(reply.body.detail);
}

// What the table shows now; it is drawn again only when the bells changed, so a button is
// never replaced under a click.
let gShownBells = "";

function UpdateClients(bell, cell) {
  Api("GET", "/api/v1/bells/" + bell.id + "/clients").then(list => {
    if (list.status === 200) cell.textContent = list.body.map(c => c.peer).join(", ") || "0";
  });
}

async function RefreshBells() {
  const reply = await Api("GET", "/api/v1/bells");
  if (reply.status !== 200) return;
  const tbody = document.querySelector("#bells tbody");
  const shown = JSON.stringify(reply.body);
  if (shown === gShownBells) {
    for (const bell of reply.body) {
      const row = tbody.querySelector('tr[data-bell="' + bell.id + '"]');
      if (row && bell.kind === "newsol" && bell.running) UpdateClients(bell, row.cells[7]);
    }
    return;
  }
  gShownBells = shown;
  tbody.textContent = "";
  for (const bell of reply.body) {
    const row = tbody.insertRow();
    row.dataset.bell = bell.id;
    Cell(row, bell.id);
    Cell(row, bell.name);
    Cell(row, bell.kind);
    Cell(row, bell.host);
    Cell(row, bell.listen_ports ? bell.listen_ports.join(", ") : bell.port);
    Cell(row, bell.camera);
    Cell(row, bell.running ? "실행 중" : "중지");
    const clients = Cell(row, "");
    if (bell.kind === "newsol" && bell.running) UpdateClients(bell, clients);
    const actions = row.insertCell();
    let cameraInput = null;
    if (bell.kind === "newsol") {
      cameraInput = document.createElement("input");
      cameraInput.className = "camera";
      cameraInput.value = "1";
      cameraInput.title = "카메라 아이디";
      actions.appendChild(cameraInput);
    }
    if (bell.kind !== "audioclips") {
      const button = document.createElement("button");
      button.textContent = "이벤트 발생";
      button.className = "alarm";
      button.addEventListener("click", () => RaiseAlarm(bell, cameraInput));
      actions.appendChild(button);
    }
    const toggle = document.createElement("button");
    toggle.textContent = bell.running ? "중지" : "시작";
    toggle.addEventListener("click", async () => {
      await Api("POST", "/api/v1/bells/" + bell.id + (bell.running ? "/stop" : "/start"));
      RefreshBells();
    });
    if (bell.kind === "newsol" || bell.kind === "audioclips") actions.appendChild(toggle);
  }
}

document.getElementById("add-bell").addEventListener("submit", async event => {
  event.preventDefault();
  const form = event.target;
  const kind = form.kind.value;
  const keys = { kind };
  if (form.name.value) keys.name = form.name.value;
  const port = form.port.value.trim();
  if (port) keys.port = /^\d+$/.test(port) ? Number(port) : port;
  if (kind !== "newsol" && kind !== "audioclips") {
    keys.host = form.host.value;
    if (kind !== "http") {
      const camera = form.camera.value.trim();
      keys.camera = /^\d+$/.test(camera) && kind !== "newkorea" && kind !== "hitek" ? Number(camera) : camera;
    }
  }
  const reply = await Api("POST", "/api/v1/bells", keys);
  document.getElementById("add-bell-problem").textContent =
    reply.status === 201 ? "" : (reply.body && reply.body.detail) || String(reply.status);
  RefreshBells();
});

// The latency chart of the running repeat: its p99 over time.
const gChartPoints = [];
function DrawChart() {
  const canvas = document.getElementById("latency-chart");
  const context = canvas.getContext("2d");
  context.clearRect(0, 0, canvas.width, canvas.height);
  if (gChartPoints.length < 2) return;
  const top = Math.max(...gChartPoints, 0.001);
  context.beginPath();
  gChartPoints.forEach((value, i) => {
    const x = i * canvas.width / (kMaxChartPoints - 1);
    const y = canvas.height - value / top * (canvas.height - 12);
    if (i === 0) context.moveTo(x, y); else context.lineTo(x, y);
  });
  context.stroke();
  context.fillText("p99 " + top.toFixed(3) + " ms", 4, 10);
}

function ShowRun(run) {
  if (run.figures) {
    const f = run.figures;
    document.getElementById("run-figures").textContent =
      run.id + " (" + (run.state === "running" ? "실행 중" : run.state) + "): " + f.finished +
      (f.planned ? " / " + f.planned : "") + ", 실패 " + f.failed + ", " + f.rate_per_s.toFixed(1) +
      "/s, p99 " + f.latency_ms.p99.toFixed(3) + " ms";
    gChartPoints.push(f.latency_ms.p99);
    while (gChartPoints.length > kMaxChartPoints) gChartPoints.shift();
    DrawChart();
  }
}

let gScenarioRun = "";
document.getElementById("scenario-run").addEventListener("click", async () => {
  const lines = document.getElementById("scenario-lines");
  lines.textContent = "";
  const reply = await Api("POST", "/api/v1/scenarios/runs", { scenario: document.getElementById("scenario-text").value });
  if (reply.status !== 201) {
    lines.textContent = (reply.body && reply.body.detail) || String(reply.status);
    return;
  }
  gScenarioRun = reply.body.id;
});
document.getElementById("scenario-stop").addEventListener("click", () => {
  if (gScenarioRun) Api("POST", "/api/v1/scenarios/runs/" + gScenarioRun + "/cancel");
});

function AddScenarioLine(text) {
  const line = document.createElement("div");
  line.textContent = text;
  line.className = text.startsWith("PASS") ? "pass" : text.startsWith("FAIL") ? "fail" : "";
  document.getElementById("scenario-lines").appendChild(line);
}

async function ShowScenario(id) {
  const reply = await Api("GET", "/api/v1/scenarios/runs/" + id);
  if (reply.status !== 200) return;
  const lines = document.getElementById("scenario-lines");
  lines.textContent = "";
  for (const text of reply.body.lines.concat(reply.body.summary ? [reply.body.summary] : []))
    AddScenarioLine(text);
}

// The event stream, read with fetch so the token can go in a header (an EventSource cannot
// send one); read again after a pause when it ends.
async function FollowEvents() {
  for (;;) {
    try {
      const headers = Token() ? { "Authorization": "Bearer " + Token() } : {};
      const res = await fetch("/api/v1/events", { headers });
      if (res.status === 401) { await Api("GET", "/api/v1/bells"); continue; }
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let pending = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        pending += decoder.decode(value, { stream: true });
        let end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          let name = "message", data = "";
          for (const line of block.split("\n")) {
            if (line.startsWith("event: ")) name = line.slice(7);
            else if (line.startsWith("data: ")) data += line.slice(6);
          }
          if (!data) continue;
          const item = JSON.parse(data);
          if (name === "log") AddLogLine(item.line);
          else if (name === "bell") RefreshBells();
          else if (name === "lost") AddLogLine("(" + item.lost + " 줄을 놓쳤습니다)");
          else if (name === "run" && item.figures) ShowRun(item);
          else if (name === "run" && item.id === gScenarioRun && item.line) AddScenarioLine(item.line);
          else if (name === "run" && item.id && item.id.startsWith("s")) ShowScenario(item.id);
        }
      }
    } catch (e) {
      // the service went away; try again below
    }
    await new Promise(resolve => setTimeout(resolve, kRefreshMs));
  }
}

RefreshBells();
setInterval(RefreshBells, kRefreshMs);
FollowEvents();
