// ft2dap through the real binary with a real client: the debug adapter test client drives it as
// an editor would, over standard input and output (and once over --port). The programs are small
// sources in a fresh directory; ft2run runs the same files for the output and the module time.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const BUILD = process.env.FT2_BINARY_DIR;
const FT2DAP = path.join(BUILD, 'ft2dap');
const FT2RUN = path.join(BUILD, 'ft2run');

const PROGRAMS = {
  // 1-4 declarations and a blank line; the loop reports each count.
  'COUNTER.FT2': [
    'Counter VAR BYTE', 'Total   VAR WORD', 'Marks   VAR NIB(3)', '',
    'Total = 0',                          // 5
    'FOR Counter = 1 TO 4',               // 6
    '  Total = Total + Counter',          // 7
    '  DEBUG DEC Counter, CR',            // 8
    '  PAUSE 100',                        // 9
    'NEXT',                               // 10
    'DEBUG "Sum: ", DEC Total, CR',       // 11
    'END',                                // 12
  ],
  'NESTED.FT2': [
    'GOSUB Outer',                        // 1
    'DEBUG "done", CR',                   // 2
    'END',                                // 3
    'Outer: B0 = 1',                      // 4
    'GOSUB Inner',                        // 5
    'B0 = 3',                             // 6
    'RETURN',                             // 7
    'Inner: B0 = 2',                      // 8
    'B1 = 5',                             // 9
    'RETURN',                             // 10
  ],
  'WAITPIN.FT2': [
    'Hold: IF IN3 = 0 THEN Hold',         // 1
    'DEBUG "pin 3 is high", CR',          // 2
    'END',                                // 3
  ],
  'FAIL.FT2': ['W0 = 1', 'RETURN'],
  'FOREVER.FT2': ['Loop: TOGGLE 1', 'DEBUG "."', 'GOTO Loop'],
  'SLOW.FT2': ['PAUSE 300', 'DEBUG "late", CR'],
  'TYPO.FT2': ['W0 = 1', 'GOTO Nowhere'],
  'ASK.FT2': ['SERIN 16, 84, [B0, B1]', 'DEBUG B1, B0, CR'],
};

let dir;
let dc;

function file(name) {
  return path.join(dir, name);
}

async function client() {
  const c = new DebugClient('env', FT2DAP, 'ft2', { cwd: dir });
  c.defaultTimeout = 10000;
  await c.start();
  dc = c;
  return c;
}

beforeEach(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ft2dap-test-'));
  for (const [name, lines] of Object.entries(PROGRAMS))
    fs.writeFileSync(file(name), lines.join('\r\n') + '\r\n');
});

afterEach(async () => {
  if (dc) await dc.stop();
  dc = undefined;
  fs.rmSync(dir, { recursive: true, force: true });
});

// Everything one kind of event brings, in order, from now on.
function collect(c, event) {
  const seen = [];
  c.on(event, (e) => seen.push(e.body));
  return seen;
}

function stdout(outputs) {
  return outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');
}

// initialize, launch, breakpoints, configurationDone, as an editor does it.
async function start(c, args, breakpoints = {}) {
  const initialized = c.waitForEvent('initialized');
  await c.launch({ ...args, program: file(args.program) });
  await initialized;
  const answers = {};
  for (const [name, list] of Object.entries(breakpoints))
    answers[name] = (await c.setBreakpointsRequest({ source: { path: file(name) }, breakpoints: list }))
      .body.breakpoints;
  await c.configurationDoneRequest();
  return answers;
}

async function top(c) {
  return (await c.stackTraceRequest({ threadId: 1 })).body.stackFrames;
}

async function variables(c, scope) {
  const frames = await top(c);
  const scopes = (await c.scopesRequest({ frameId: frames[0].id })).body.scopes;
  const s = scopes.find((x) => x.name === scope);
  const list = (await c.variablesRequest({ variablesReference: s.variablesReference })).body.variables;
  return Object.fromEntries(list.map((v) => [v.name, v]));
}

async function stopsAt(c, reason, line, act) {
  const stopped = c.waitForEvent('stopped');
  await act();
  const e = await stopped;
  assert.equal(e.body.reason, reason);
  const frames = await top(c);
  assert.equal(frames[0].line, line, `stopped at line ${frames[0].line}, not ${line}`);
  return frames;
}

// ft2run's output and module time: the end of its value change dump.
function ft2run(name) {
  const dump = file('run.vcd');
  const run = spawnSync(FT2RUN, ['--vcd', dump, file(name)], { cwd: dir, input: '' });
  const times = fs.readFileSync(dump, 'utf8').match(/^#\d+$/gm);
  return { out: run.stdout.toString(), code: run.status, us: Number(times.at(-1).slice(1)) };
}

function moduleTime(outputs) {
  const line = outputs.find((o) => o.category === 'console' && /module time/.test(o.output));
  const [, s, us] = line.output.match(/module time (\d+)\.(\d{6}) s/);
  return Number(s) * 1e6 + Number(us);
}

test('launch stops on entry at the first statement, with one thread', async () => {
  const c = await client();
  const capabilities = (await c.initializeRequest()).body;
  for (const name of ['supportsConfigurationDoneRequest', 'supportsStepBack', 'supportsSetVariable',
    'supportsReadMemoryRequest', 'supportsRestartRequest', 'supportsTerminateRequest'])
    assert.equal(capabilities[name], true, name);
  const initialized = c.waitForEvent('initialized');
  const stopped = c.waitForEvent('stopped');
  await c.launchRequest({ program: file('COUNTER.FT2'), stopOnEntry: true });
  await initialized;
  await c.configurationDoneRequest();
  assert.equal((await stopped).body.reason, 'entry');
  const frames = await top(c);
  assert.equal(frames.length, 1);
  assert.equal(frames[0].line, 5);
  assert.equal(frames[0].source.path, file('COUNTER.FT2'));
  assert.deepEqual((await c.threadsRequest()).body.threads, [{ id: 1, name: 'module' }]);
});

test('a breakpoint with a condition stops on its line with the variables by name', async () => {
  const c = await client();
  const stopped = c.waitForEvent('stopped');
  const answers = await start(c, { program: 'COUNTER.FT2' }, {
    'COUNTER.FT2': [{ line: 8, condition: 'Counter = 3' }, { line: 4 }, { line: 7, condition: 'Counter = Nope' },
      { line: 40 }],
  });
  const [hit, moved, bad, past] = answers['COUNTER.FT2'];
  assert.equal(hit.verified, true);
  assert.equal(hit.line, 8);
  assert.equal(moved.verified, true);
  assert.equal(moved.line, 5);
  assert.match(moved.message, /no statement on line 4: moved to line 5/);
  assert.equal(bad.verified, false);
  assert.match(bad.message, /condition: Undefined symbol at "Nope"/);
  assert.equal(past.verified, false);
  assert.match(past.message, /no statement at or after line 40/);

  assert.equal((await stopped).body.reason, 'breakpoint');  // line 5 first
  await stopsAt(c, 'breakpoint', 8, () => c.continueRequest({ threadId: 1 }));
  const v = await variables(c, 'Variables');
  assert.deepEqual([v.Counter.value, v.Counter.type], ['3', 'BYTE']);
  assert.deepEqual([v.Total.value, v.Total.type], ['6', 'WORD']);
  assert.equal(v.Marks.type, 'NIB(3)');
  const marks = (await c.variablesRequest({ variablesReference: v.Marks.variablesReference })).body.variables;
  assert.deepEqual(marks.map((m) => m.name), ['Marks(0)', 'Marks(1)', 'Marks(2)']);
  const watch = await c.evaluateRequest({ expression: 'Total * 2 + Counter', context: 'watch' });
  assert.equal(watch.body.result, '15');
  // A variable set is what the program goes on with.
  const outputs = collect(c, 'output');
  const set = await c.setVariableRequest({ variablesReference: 1, name: 'Total', value: 'Total + 100' });
  assert.equal(set.body.value, '106');
  await assert.rejects(c.setVariableRequest({ variablesReference: 1, name: 'Total', value: 'Total +' }),
    /Expected a constant/);
  await c.setBreakpointsRequest({ source: { path: file('COUNTER.FT2') }, breakpoints: [] });
  const exited = c.waitForEvent('exited');
  await c.continueRequest({ threadId: 1 });
  await exited;
  assert.equal(stdout(outputs), '3\n4\nSum: 110\n');
});

test('a breakpoint on the first statement stops a launch once, and not again after entry', async () => {
  for (const stopOnEntry of [false, true]) {
    const c = await client();
    const stopped = c.waitForEvent('stopped');
    await start(c, { program: 'SLOW.FT2', stopOnEntry }, { 'SLOW.FT2': [{ line: 1 }] });
    const e = await stopped;
    assert.equal(e.body.reason, stopOnEntry ? 'entry' : 'breakpoint');
    assert.equal((await top(c))[0].line, 1);
    const stops = collect(c, 'stopped');
    const exited = c.waitForEvent('exited');
    await c.continueRequest({ threadId: 1 });
    await exited;
    assert.deepEqual(stops, []);
    await c.stop();
    dc = undefined;
  }
});

test('a hit count stops from its hit on', async () => {
  const c = await client();
  const stopped = c.waitForEvent('stopped');
  const answers = await start(c, { program: 'COUNTER.FT2' },
    { 'COUNTER.FT2': [{ line: 8, hitCondition: '>= 3' }, { line: 9, hitCondition: 'often' }] });
  assert.equal(answers['COUNTER.FT2'][1].verified, false);
  assert.match(answers['COUNTER.FT2'][1].message, /a hit count is a number N/);
  assert.equal((await stopped).body.reason, 'breakpoint');
  assert.equal((await variables(c, 'Variables')).Counter.value, '3');
  await stopsAt(c, 'breakpoint', 8, () => c.continueRequest({ threadId: 1 }));
  assert.equal((await variables(c, 'Variables')).Counter.value, '4');
});

test('next, stepIn and stepOut go over, into and out of GOSUBs', async () => {
  const c = await client();
  const stopped = c.waitForEvent('stopped');
  await start(c, { program: 'NESTED.FT2', stopOnEntry: true });
  await stopped;
  const step = (request, line) => stopsAt(c, 'step', line, () => request({ threadId: 1 }));
  await step((a) => c.stepInRequest(a), 4);
  let frames = await step((a) => c.stepInRequest(a), 5);
  assert.deepEqual(frames.map((f) => [f.name, f.line]), [['Outer', 5], ['NESTED.FT2', 1]]);
  frames = await step((a) => c.stepInRequest(a), 8);
  assert.deepEqual(frames.map((f) => [f.name, f.line]), [['Inner', 8], ['Outer', 5], ['NESTED.FT2', 1]]);
  await step((a) => c.stepOutRequest(a), 6);
  assert.equal((await variables(c, 'Pins')).P0 !== undefined, true);
  assert.equal((await c.evaluateRequest({ expression: 'B1', context: 'hover' })).body.result, '5');
  await step((a) => c.nextRequest(a), 7);
  frames = await step((a) => c.nextRequest(a), 2);
  assert.equal(frames.length, 1);
  // Back over the RETURN: inside Outer again.
  frames = await stopsAt(c, 'step', 7, () => c.stepBackRequest({ threadId: 1 }));
  assert.deepEqual(frames.map((f) => [f.name, f.line]), [['Outer', 7], ['NESTED.FT2', 1]]);
  // A GOSUB stepped over runs whole.
  const again = c.waitForEvent('stopped');
  await c.restartRequest({});
  await again;
  await step((a) => c.nextRequest(a), 2);
});

test('a restart that does not compile leaves the session as it was, its names too', async () => {
  const c = await client();
  const stopped = c.waitForEvent('stopped');
  await start(c, { program: 'COUNTER.FT2' }, { 'COUNTER.FT2': [{ line: 11 }] });
  await stopped;
  const total = async () => (await c.evaluateRequest({ expression: 'Total', context: 'watch' })).body.result;
  assert.equal(await total(), '10');
  // Total would be W1 in this program, where the one being debugged has Counter.
  fs.writeFileSync(file('COUNTER.FT2'),
    ['Extra VAR WORD', ...PROGRAMS['COUNTER.FT2'], 'GOTO Nowhere'].join('\r\n') + '\r\n');
  await assert.rejects(c.restartRequest({}), /Undefined label/);
  assert.equal(await total(), '10');
  assert.equal((await top(c))[0].line, 11);
});

test('stepBack and reverseContinue go back in time with the variables as they were', async () => {
  const c = await client();
  const stopped = c.waitForEvent('stopped');
  await start(c, { program: 'NESTED.FT2' }, { 'NESTED.FT2': [{ line: 9 }] });
  await stopped;
  let frames = await stopsAt(c, 'step', 10, () => c.nextRequest({ threadId: 1 }));
  assert.equal((await variables(c, 'Variables')).B1.value, '5');
  frames = await stopsAt(c, 'step', 9, () => c.stepBackRequest({ threadId: 1 }));
  assert.equal((await variables(c, 'Variables')).B1.value, '0');
  await stopsAt(c, 'step', 8, () => c.stepBackRequest({ threadId: 1 }));
  await stopsAt(c, 'step', 9, () => c.nextRequest({ threadId: 1 }));
  await stopsAt(c, 'step', 10, () => c.nextRequest({ threadId: 1 }));
  frames = await stopsAt(c, 'breakpoint', 9, () => c.reverseContinueRequest({ threadId: 1 }));
  assert.deepEqual(frames.map((f) => f.line), [9, 5, 1]);
});

test('a pin set through setVariable is what the program reads', async () => {
  const c = await client();
  const outputs = collect(c, 'output');
  const stopped = c.waitForEvent('stopped');
  await start(c, { program: 'WAITPIN.FT2', stopOnEntry: true });
  await stopped;
  await stopsAt(c, 'step', 1, () => c.nextRequest({ threadId: 1 }));  // still waiting
  const pins = await variables(c, 'Pins');
  assert.equal(pins.P3.value, '0 input');
  const ref = (await c.scopesRequest({ frameId: 0 })).body.scopes.find((s) => s.name === 'Pins').variablesReference;
  const set = await c.setVariableRequest({ variablesReference: ref, name: 'P3', value: '1' });
  assert.equal(set.body.value, '1 input');
  assert.equal((await variables(c, 'Pins')).INS.value, '%0000000000001000');
  const exited = c.waitForEvent('exited');
  await c.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout(outputs), 'pin 3 is high\n');
});

test('output comes in order, before each stop, as ft2run writes it, at the same module time', async () => {
  const run = ft2run('COUNTER.FT2');
  assert.equal(run.code, 0);

  // Debugged, with stops on the way.
  let c = await client();
  const events = [];
  for (const name of ['output', 'stopped', 'exited'])
    c.on(name, (e) => events.push([name, e.body]));
  let stopped = c.waitForEvent('stopped');
  await start(c, { program: 'COUNTER.FT2' }, { 'COUNTER.FT2': [{ line: 9 }] });
  for (let n = 1; n <= 4; ++n) {
    await stopped;
    const before = events.filter(([name]) => name === 'output' || name === 'stopped').slice(-2);
    assert.deepEqual(before.map(([name]) => name), ['output', 'stopped']);
    assert.equal(before[0][1].output, `${n}\n`);
    stopped = n === 4 ? c.waitForEvent('exited') : c.waitForEvent('stopped');
    await c.continueRequest({ threadId: 1 });
  }
  await stopped;
  const debugged = events.filter(([name]) => name === 'output').map(([, b]) => b);
  assert.equal(stdout(debugged), run.out);
  assert.equal(moduleTime(debugged), run.us);
  await c.stop();

  // Without debugging.
  c = await client();
  const outputs = collect(c, 'output');
  const exited = c.waitForEvent('exited');
  await start(c, { program: 'COUNTER.FT2', noDebug: true }, { 'COUNTER.FT2': [{ line: 9 }] });
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout(outputs), run.out);
  assert.equal(moduleTime(outputs), run.us);
});

test('a run error stops as an exception with its text, and the run ends with exit code 4', async () => {
  const c = await client();
  const outputs = collect(c, 'output');
  const stopped = c.waitForEvent('stopped');
  await start(c, { program: 'FAIL.FT2' });
  const e = await stopped;
  assert.equal(e.body.reason, 'exception');
  assert.equal(e.body.text, 'RETURN without GOSUB at bit address 0028h');
  assert.equal((await top(c))[0].line, 2);
  const info = await c.exceptionInfoRequest({ threadId: 1 });
  assert.equal(info.body.exceptionId, 'runError');
  const exited = c.waitForEvent('exited');
  await c.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 4);
  const errors = outputs.filter((o) => o.category === 'stderr').map((o) => o.output).join('');
  assert.equal(errors, `${file('FAIL.FT2')}:2: run error: RETURN without GOSUB (bit address 0028h)\n`);
  assert.equal(spawnSync(FT2RUN, [file('FAIL.FT2')]).stderr.toString(), errors);
});

test('with run errors off the program just ends', async () => {
  const c = await client();
  const exited = c.waitForEvent('exited');
  const initialized = c.waitForEvent('initialized');
  await c.launch({ program: file('FAIL.FT2') });
  await initialized;
  await c.setExceptionBreakpointsRequest({ filters: [] });
  await c.configurationDoneRequest();
  assert.equal((await exited).body.exitCode, 4);
});

test('pause stops a running program, terminate ends it', async () => {
  const c = await client();
  await start(c, { program: 'FOREVER.FT2' });
  const paused = c.waitForEvent('stopped');
  await c.pauseRequest({ threadId: 1 });
  assert.equal((await paused).body.reason, 'pause');
  assert.ok([1, 2, 3].includes((await top(c))[0].line));
  await c.continueRequest({ threadId: 1 });
  const exited = c.waitForEvent('exited');
  const terminated = c.waitForEvent('terminated');
  await c.terminateRequest();
  assert.equal((await exited).body.exitCode, 143);
  await terminated;
});

test('a line typed in the debug console goes to SERIN 16 while the program waits', async () => {
  const c = await client();
  const outputs = collect(c, 'output');
  await start(c, { program: 'ASK.FT2' });
  const exited = c.waitForEvent('exited');
  const sent = await c.evaluateRequest({ expression: '>ab', context: 'repl' });
  assert.equal(sent.body.result, 'sent 3 bytes to SERIN 16');
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout(outputs), 'ba\n');
  assert.ok(moduleTime(outputs) < 100000, 'module time stood still while it waited');
});

test('a compile error refuses the launch with the diagnostic', async () => {
  const c = await client();
  await c.initializeRequest();
  await assert.rejects(c.launchRequest({ program: file('TYPO.FT2') }),
    new RegExp(`^Error: ${file('TYPO.FT2')}:2:6: error: Undefined label$`));
});

test('the program is found and refused as ft2run finds it: its name in another case, a missing file', async () => {
  let c = await client();
  const outputs = collect(c, 'output');
  const exited = c.waitForEvent('exited');
  await start(c, { program: 'slow.ft2' });
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout(outputs), ft2run('slow.ft2').out);
  await c.stop();
  c = await client();
  await c.initializeRequest();
  const refused = spawnSync(FT2RUN, [file('NOSUCH.FT2')]).stderr.toString();
  await assert.rejects(c.launchRequest({ program: file('NOSUCH.FT2') }),
    (e) => e.message === refused.replace(/^ft2run: /, '').trimEnd());
});

test('malformed messages and requests out of order are answered with errors, and the adapter goes on', async () => {
  const c = await client();
  await assert.rejects(c.threadsRequest(), /initialize first/);
  await c.initializeRequest();
  await assert.rejects(c.initializeRequest(), /already initialized/);
  await assert.rejects(c.nextRequest({ threadId: 1 }), /launch one first/);
  await assert.rejects(c.customRequest('frobnicate'), /unknown request frobnicate/);
  await assert.rejects(c.launchRequest({}), /launch needs "program"/);
  await assert.rejects(c.launchRequest({ program: file('COUNTER.FT2'), pins: ['3=2'] }), /pins:/);
  await assert.rejects(c.setBreakpointsRequest({ source: { path: 7 } }), /bad arguments/);

  // Bytes that are no request: the answers carry request_seq 0, which the client has no request
  // for, so they are caught here.
  const refusals = [];
  c.pendingRequests.set(0, (r) => refusals.push(r));
  const raw = (body) => c.outputStream.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  raw('{"seq": 1, "type": "request", "command": ');
  c.outputStream.write('Content-Length: zz\r\n\r\n');
  await assert.deepEqual((await c.threadsRequest()).body.threads, []);
  assert.equal(refusals.length, 1);
  assert.equal(refusals[0].success, false);
  c.pendingRequests.set(0, (r) => refusals.push(r));
  raw('[1, 2]');
  await c.threadsRequest();
  assert.equal(refusals.length, 2);

  const initialized = c.waitForEvent('initialized');
  await c.launchRequest({ program: file('FOREVER.FT2') });
  await initialized;
  await c.configurationDoneRequest();
  await assert.rejects(c.launchRequest({ program: file('COUNTER.FT2') }), /already launched/);
  await assert.rejects(c.nextRequest({ threadId: 1 }), /the program is running/);
  await assert.rejects(c.stackTraceRequest({ threadId: 1 }), /the program is running/);
  const paused = c.waitForEvent('stopped');
  await c.pauseRequest({ threadId: 1 });
  await paused;
  assert.equal((await top(c)).length, 1);
});

test('restart runs the program again from the start; realtime paces it to the wall clock', async () => {
  const c = await client();
  const outputs = collect(c, 'output');
  const started = Date.now();
  let exited = c.waitForEvent('exited');
  await start(c, { program: 'SLOW.FT2', realtime: true });
  await exited;
  assert.ok(Date.now() - started >= 300, 'PAUSE 300 took its time');
  assert.equal(stdout(outputs), 'late\n');
  assert.equal(moduleTime(outputs), ft2run('SLOW.FT2').us);
  const stopped = c.waitForEvent('stopped');
  await c.restartRequest({ arguments: { program: file('SLOW.FT2'), stopOnEntry: true } });
  assert.equal((await stopped).body.reason, 'entry');
});

test('pins and a stimulus give the inputs levels from the launch on', async () => {
  fs.writeFileSync(file('in.vcd'), '$timescale 1 us $end\n$var wire 1 ! P3 $end\n$enddefinitions $end\n' +
    '#0\n0!\n#5000\n1!\n');
  for (const args of [{ pins: ['3=1@5'] }, { pins: { 3: '1@5' } }, { stimulus: file('in.vcd') }]) {
    const c = await client();
    const outputs = collect(c, 'output');
    const exited = c.waitForEvent('exited');
    await start(c, { program: 'WAITPIN.FT2', ...args });
    assert.equal((await exited).body.exitCode, 0);
    assert.equal(stdout(outputs), 'pin 3 is high\n');
    assert.ok(moduleTime(outputs) >= 5000);
    await c.stop();
    dc = undefined;
  }
});

test('memory reads give the RAM and the EEPROM', async () => {
  const c = await client();
  const stopped = c.waitForEvent('stopped');
  await start(c, { program: 'NESTED.FT2' }, { 'NESTED.FT2': [{ line: 10 }] });
  await stopped;
  const ram = await c.customRequest('readMemory', { memoryReference: 'ram', offset: 6, count: 2 });
  assert.deepEqual([...Buffer.from(ram.body.data, 'base64')], [2, 5]);  // W0: B0 = 2, B1 = 5
  const image = spawnSync(path.join(BUILD, 'ft2c'), ['-o', file('N.OBJ'), file('NESTED.FT2')]);
  assert.equal(image.status, 0);
  const records = fs.readFileSync(file('N.OBJ'));
  const last = records.subarray(records.length - 18, records.length - 2);  // block 127's bytes
  const top16 = await c.customRequest('readMemory', { memoryReference: 'eeprom', offset: 2032, count: 20 });
  assert.deepEqual(Buffer.from(top16.body.data, 'base64'), last);
  assert.equal(top16.body.unreadableBytes, 4);
});

test('a download list is debugged by bit address, with the words W0 to W12', async () => {
  assert.equal(spawnSync(path.join(BUILD, 'ft2c'), ['-o', file('CODE.OBJ'), file('NESTED.FT2')]).status, 0);
  const c = await client();
  const outputs = collect(c, 'output');
  const stopped = c.waitForEvent('stopped');
  const answers = await start(c, { program: 'CODE.OBJ', stopOnEntry: true }, { 'NESTED.FT2': [{ line: 9 }] });
  assert.equal(answers['NESTED.FT2'][0].verified, false);
  await stopped;
  let frames = await top(c);
  assert.equal(frames[0].source, undefined);
  assert.match(frames[0].name, /at bit address \$[0-9A-F]{4}$/);
  frames = await stopsAt(c, 'step', 0, () => c.stepInRequest({ threadId: 1 }));
  assert.equal(frames.length, 2);  // in the GOSUB
  const words = await variables(c, 'Variables');
  assert.deepEqual(Object.keys(words), Array.from({ length: 13 }, (_, i) => `W${i}`));
  const exited = c.waitForEvent('exited');
  await c.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 0);
  assert.equal(stdout(outputs), 'done\n');
});

test('--port serves editors that connect, one session after another', async () => {
  const server = spawn(FT2DAP, ['--port', '0'], { cwd: dir });
  try {
    const port = await new Promise((resolve) => {
      server.stderr.on('data', (d) => {
        const m = d.toString().match(/listening on 127\.0\.0\.1:(\d+)/);
        if (m) resolve(Number(m[1]));
      });
    });
    for (let session = 0; session < 2; ++session) {
      const c = new DebugClient('env', FT2DAP, 'ft2');
      await c.start(port);
      const stopped = c.waitForEvent('stopped');
      await start(c, { program: 'COUNTER.FT2', stopOnEntry: true });
      assert.equal((await stopped).body.reason, 'entry');
      await c.stop();
    }
  } finally {
    server.kill();
  }
});
