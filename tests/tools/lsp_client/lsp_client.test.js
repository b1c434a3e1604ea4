// ft2lsp driven by the JSON-RPC client of the protocol's own packages (vscode-languageserver-
// protocol on vscode-jsonrpc): every method the server offers, its errors, and its exit.
// FT2LSP names the binary. Run with `node --test`.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const rpc = require('vscode-languageserver-protocol/node');

const BINARY = process.env.FT2LSP;
const URI = 'file:///work/MELODY.FT2';

// The server on its own pipes and a connection to it; `exit` resolves with its exit code.
function start() {
  const child = spawn(BINARY, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin));
  const diagnostics = [];
  const waiting = [];
  connection.onNotification(rpc.PublishDiagnosticsNotification.type, (params) => {
    diagnostics.push(params);
    for (const w of waiting.splice(0)) w();
  });
  connection.listen();
  const exit = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  // The next diagnostics of a URI with the given version (any version when undefined).
  async function published(uri, version) {
    for (;;) {
      const found = diagnostics.find((d) => d.uri === uri && (version === undefined || d.version === version));
      if (found) {
        diagnostics.splice(diagnostics.indexOf(found), 1);
        return found;
      }
      await new Promise((resolve) => waiting.push(resolve));
    }
  }
  return { child, connection, published, exit };
}

const PROGRAM = [
  "' Plays the notes kept in the EEPROM on a speaker at pin 3.", // 0
  'Notes   DATA 60, 64, 67, 72, 0', //                               1
  'Index   VAR BYTE', //                                             2
  'Note    VAR BYTE', //                                             3
  '', //                                                             4
  '  Index = 0', //                                                  5
  'Next_Note:', //                                                   6
  '  READ Notes + Index, Note', //                                   7
  '  IF Note = 0 THEN Done', //                                      8
  '  FREQOUT 3, 200, Note * 20', //                                  9
  '  Index = Index + 1', //                                          10
  '  GOTO Next_Note', //                                             11
  'Done:', //                                                        12
  '  END', //                                                        13
].join('\r\n') + '\r\n';

function range(l1, c1, l2, c2) {
  return { start: { line: l1, character: c1 }, end: { line: l2, character: c2 } };
}

function at(line, character) {
  return { textDocument: { uri: URI }, position: { line, character } };
}

async function refused(promise) {
  try {
    await promise;
  } catch (error) {
    return error.code;
  }
  assert.fail('the request was answered');
}

test('a request before initialize is refused with -32002', async () => {
  const server = start();
  assert.equal(await refused(server.connection.sendRequest(rpc.HoverRequest.type, at(0, 0))), -32002);
  server.connection.sendNotification(rpc.ExitNotification.type);
  assert.equal(await server.exit, 1); // exit without shutdown
  server.connection.dispose();
});

test('every method through the protocol client', async (t) => {
  const server = start();
  const c = server.connection;

  await t.test('initialize offers the features and takes UTF-8', async () => {
    const result = await c.sendRequest(rpc.InitializeRequest.type, {
      processId: process.pid,
      rootUri: null,
      capabilities: {
        general: { positionEncodings: ['utf-8', 'utf-16'] },
        textDocument: {
          hover: { contentFormat: ['plaintext'] },
          documentSymbol: { hierarchicalDocumentSymbolSupport: true },
          rename: { prepareSupport: true },
        },
      },
    });
    const caps = result.capabilities;
    assert.equal(caps.positionEncoding, 'utf-8');
    assert.equal(caps.textDocumentSync.change, rpc.TextDocumentSyncKind.Incremental);
    for (const feature of ['hoverProvider', 'definitionProvider', 'referencesProvider',
      'documentSymbolProvider', 'documentFormattingProvider']) {
      assert.equal(caps[feature], true, feature);
    }
    assert.deepEqual(caps.renameProvider, { prepareProvider: true });
    assert.equal(result.serverInfo.name, 'ft2lsp');
    c.sendNotification(rpc.InitializedNotification.type, {});
  });

  await t.test('didOpen publishes the compiler error, didChange its correction', async () => {
    c.sendNotification(rpc.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: URI, languageId: 'ft2', version: 1, text: PROGRAM.replace('Done\r\n', 'Dnoe\r\n') },
    });
    const first = await server.published(URI, 1);
    assert.equal(first.diagnostics.length, 1);
    assert.equal(first.diagnostics[0].message, 'Undefined label');
    assert.deepEqual(first.diagnostics[0].range, range(8, 19, 8, 23));
    c.sendNotification(rpc.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: URI, version: 2 },
      contentChanges: [{ range: range(8, 20, 8, 22), text: 'on' }],
    });
    const second = await server.published(URI, 2);
    assert.deepEqual(second.diagnostics, []);
    c.sendNotification(rpc.DidSaveTextDocumentNotification.type, { textDocument: { uri: URI } });
  });

  await t.test('hover gives the form of an instruction and the place of a variable', async () => {
    const high = await c.sendRequest(rpc.HoverRequest.type, at(9, 3));
    assert.equal(high.contents.kind, 'plaintext');
    assert.match(high.contents.value, /^FREQOUT pin, duration, freq1 \{, freq2\}\n/);
    const note = await c.sendRequest(rpc.HoverRequest.type, at(9, 19));
    assert.equal(note.contents.value, 'Note VAR BYTE\nbyte variable, 8 bits, in W0 bits 8-15 (B1)');
    assert.deepEqual(note.range, range(9, 18, 9, 22));
  });

  await t.test('completion after GOTO offers the labels', async () => {
    const list = await c.sendRequest(rpc.CompletionRequest.type, at(11, 7));
    assert.deepEqual(list.items.map((i) => i.label), ['Next_Note', 'Done']);
  });

  await t.test('definition and references of a label', async () => {
    const definition = await c.sendRequest(rpc.DefinitionRequest.type, at(11, 9));
    assert.deepEqual(definition, { uri: URI, range: range(6, 0, 6, 9) });
    const references = await c.sendRequest(rpc.ReferencesRequest.type,
      { ...at(11, 9), context: { includeDeclaration: true } });
    assert.deepEqual(references.map((r) => r.range.start.line), [6, 11]);
  });

  await t.test('documentSymbol lists the DATA, variables and labels', async () => {
    const symbols = await c.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument: { uri: URI } });
    assert.deepEqual(symbols.map((s) => [s.name, s.kind]), [
      ['Notes', rpc.SymbolKind.Array], ['Index', rpc.SymbolKind.Variable],
      ['Note', rpc.SymbolKind.Variable], ['Next_Note', rpc.SymbolKind.Function],
      ['Done', rpc.SymbolKind.Function]]);
  });

  await t.test('rename changes every use, and keeps keywords', async () => {
    const prepared = await c.sendRequest(rpc.PrepareRenameRequest.type, at(10, 3));
    assert.deepEqual(prepared.range, range(10, 2, 10, 7));
    const edit = await c.sendRequest(rpc.RenameRequest.type, { ...at(10, 3), newName: 'Position' });
    assert.equal(edit.changes[URI].length, 5);
    assert.equal(await refused(c.sendRequest(rpc.RenameRequest.type, { ...at(11, 3), newName: 'X' })),
      -32803);
  });

  await t.test('formatting indents and upper-cases, and nothing else', async () => {
    c.sendNotification(rpc.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: URI, version: 3 },
      contentChanges: [{ range: range(13, 0, 13, 5), text: 'end' }],
    });
    const edits = await c.sendRequest(rpc.DocumentFormattingRequest.type,
      { textDocument: { uri: URI }, options: { tabSize: 4, insertSpaces: true } });
    assert.deepEqual(edits, [{ range: range(13, 0, 13, 3), newText: '  END' }]);
  });

  await t.test('an unknown method is answered with -32601, and the server goes on', async () => {
    assert.equal(await refused(c.sendRequest('ft2/nothing', {})), -32601);
    const again = await c.sendRequest(rpc.HoverRequest.type, at(9, 3));
    assert.ok(again.contents.value.startsWith('FREQOUT'));
  });

  await t.test('didClose clears the diagnostics; shutdown and exit end with 0', async () => {
    c.sendNotification(rpc.DidCloseTextDocumentNotification.type, { textDocument: { uri: URI } });
    const cleared = await server.published(URI, undefined);
    assert.deepEqual(cleared.diagnostics, []);
    assert.equal(await c.sendRequest(rpc.ShutdownRequest.type), null);
    c.sendNotification(rpc.ExitNotification.type);
    assert.equal(await server.exit, 0);
  });
  c.dispose();
});
