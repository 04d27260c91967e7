// The Assistant's pieces of text: the words for each tool step, what a step works on,
// and a model's text with its little markup.

// Each tool as a step row names it: English, Spanish.
const TOOL_WORDS = {
  desktop_status: ['Looked at the desktop', 'Miró el escritorio'],
  list_files: ['Listed', 'Listó'],
  read_file: ['Read', 'Leyó'],
  write_file: ['Write', 'Escribir'],
  open_app: ['Opened', 'Abrió'],
  open_in_workbench: ['Opened in Workbench', 'Abrió en Workbench'],
  terminal_type: ['Run in the Terminal', 'Ejecutar en la Terminal'],
  terminal_read: ['Read the Terminal', 'Leyó la Terminal'],
  show_message: ['Left a message', 'Dejó un mensaje'],
};
const ROW_CHARS = 120;
const FENCE = '```';

function toolWord(tool) {
  const words = Object.prototype.hasOwnProperty.call(TOOL_WORDS, tool) ? TOOL_WORDS[tool] : null;
  if (!words) return String(tool);
  return OS.state.lang === 'es' ? words[1] : words[0];
}

// The first n characters, never half of one.
function firstChars(text, n) {
  return Array.from(text).slice(0, n).join('');
}

function argument(args, key) {
  if (!args || typeof args !== 'object' || Array.isArray(args)) return undefined;
  const value = args[key];
  if (value === undefined || value === null) return undefined;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// What a step works on: its path, else its app, else the text it types or shows.
function subject(tool, args) {
  for (const key of ['path', 'app']) {
    const value = argument(args, key);
    if (value !== undefined) return value;
  }
  if (tool === 'terminal_type' || tool === 'show_message') {
    const text = argument(args, 'text');
    if (text !== undefined) return text;
  }
  return '';
}

// Escaped first; only `code`, **bold** and line breaks become markup.
function inlineMarkup(text) {
  return OS.esc(text)
    .replace(/`([^`\n]+)`/g, '<code>$1</code>')
    .replace(/\*\*([^*]+)\*\*/g, '<b>$1</b>')
    .replace(/\n/g, '<br>');
}

// A model's text: fenced code blocks, and paragraphs of plain text.
function renderText(text) {
  const msg = OS.h('div.as-msg');
  text.split(FENCE).forEach((piece, i) => {
    if (i % 2) {
      const nl = piece.indexOf('\n');
      let code = nl >= 0 ? piece.slice(nl + 1) : piece;
      if (code.endsWith('\n')) code = code.slice(0, -1);
      msg.append(OS.h('pre.as-code', { text: code }));
      return;
    }
    for (const para of piece.trim().split(/\n{2,}/)) {
      if (para.trim()) msg.append(OS.h('p', { html: inlineMarkup(para) }));
    }
  });
  return msg;
}
