// Starts termsim lsp for the scripts and events files of the workspace.
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate() {
  const settings = vscode.workspace.getConfiguration('termsim');
  const command = settings.get('path') || 'termsim';
  client = new LanguageClient('termsim', 'termsim',
    { command, args: ['lsp'], transport: TransportKind.stdio },
    {
      documentSelector: [
        { scheme: 'file', language: 'tsim' },
        { scheme: 'untitled', language: 'tsim' },
        { scheme: 'file', language: 'tsim-events' },
      ],
      initializationOptions: { dryRun: settings.get('dryRun') },
    });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
