// The Audit app: the helper's security check of this computer, worst findings first, each
// with what it means and what to do, and a language model to talk the problems through.
// The helper sends identifiers, statuses and data only; every word shown is from here.
(function () {
  'use strict';

  // [English, Spanish]
  const WORDS = {
    title: ['Audit', 'Auditoría'],
    run: ['Check this computer', 'Revisar este ordenador'],
    again: ['Check again', 'Revisar otra vez'],
    intro: ['A security check of this computer only. It reads settings and looks at your home folder; it changes nothing and sends nothing anywhere.',
      'Una revisión de seguridad de este ordenador solamente. Lee ajustes y mira tu carpeta personal; no cambia nada ni envía nada.'],
    checking: ['Checking…', 'Revisando…'],
    ok: ['OK', 'Bien'],
    warn: ['Look at this', 'Revísalo'],
    bad: ['Fix this', 'Arréglalo'],
    unknown: ["Couldn't check", 'No se pudo revisar'],
    summary: ['{bad} to fix, {warn} to look at, {ok} OK.', '{bad} para arreglar, {warn} para revisar, {ok} bien.'],
    fix: ['What to do', 'Qué hacer'],
    explain: ['Explain with AI', 'Explicar con IA'],
    unknownText: ["This system didn't say (it may need administrator rights). Check it by hand if it matters to you.",
      'El sistema no lo dijo (puede necesitar permisos de administrador). Revísalo a mano si te importa.'],
    needHelper: ['Audit works with the Corvane OS app on your computer.', 'Auditoría funciona con la app Corvane OS en tu ordenador.'],
    system: ['You explain a computer security check to a non-expert in plain words. Use only the findings given; never invent a finding or a step. For each problem say why it matters in one or two sentences and repeat the given fix. Start with the most serious. Be brief.',
      'Explicas una revisión de seguridad de un ordenador a alguien no experto, con palabras sencillas. Usa solo los resultados dados; nunca inventes un resultado ni un paso. Para cada problema di por qué importa en una o dos frases y repite el arreglo dado. Empieza por lo más serio. Sé breve. Responde en español.'],
  };

  // Per finding id: title, ok text, problem text, and what to do per system ("any" for
  // every system). Rows for macOS and Windows serve replies from helpers on those systems.
  const FINDINGS = {
    helper: {
      title: ['Corvane OS itself', 'Corvane OS'],
      ok: ['Answers only on this computer, and only to the window or browser you paired.',
        'Solo responde en este ordenador, y solo a la ventana o navegador que emparejaste.'],
    },
    firewall: {
      title: ['Firewall', 'Cortafuegos'],
      ok: ["On: other machines can't reach programs you didn't allow.", 'Activado: otras máquinas no llegan a programas que no permitiste.'],
      problem: ['Off: any program listening for connections can be reached from your network.',
        'Desactivado: cualquier programa que escuche conexiones es accesible desde tu red.'],
      fix: {
        mac: ['System Settings, Network, Firewall: turn it on.', 'Ajustes del Sistema, Red, Cortafuegos: actívalo.'],
        windows: ['Settings, Privacy & security, Windows Security, Firewall & network protection: turn every network on.',
          'Configuración, Privacidad y seguridad, Seguridad de Windows, Firewall y protección de red: actívalo en todas las redes.'],
        linux: ['In a terminal: sudo ufw enable (Ubuntu). It keeps your current connections.',
          'En una terminal: sudo ufw enable (Ubuntu). Mantiene tus conexiones actuales.'],
      },
    },
    disk: {
      title: ['Disk encryption', 'Cifrado del disco'],
      ok: ["On: if this computer is lost or stolen, its files can't be read.", 'Activado: si pierdes o te roban el ordenador, sus archivos no se pueden leer.'],
      problem: ['Off: anyone holding this computer can read its disk.', 'Desactivado: cualquiera con este ordenador puede leer su disco.'],
      fix: {
        mac: ['System Settings, Privacy & Security, FileVault: turn it on and keep the recovery key somewhere safe.',
          'Ajustes del Sistema, Privacidad y seguridad, FileVault: actívalo y guarda la clave de recuperación en un sitio seguro.'],
        windows: ['Settings, Privacy & security, Device encryption (or BitLocker on Pro): turn it on.',
          'Configuración, Privacidad y seguridad, Cifrado de dispositivo (o BitLocker en Pro): actívalo.'],
        linux: ['Encryption is chosen when Linux is installed; on this one it would mean reinstalling with "encrypt the disk".',
          'El cifrado se elige al instalar Linux; aquí supondría reinstalar con "cifrar el disco".'],
      },
    },
    sip: {
      title: ['System Integrity Protection', 'Protección de la integridad del sistema'],
      ok: ["On: the system's own files can't be changed, even by an administrator.",
        'Activada: los archivos del sistema no se pueden cambiar, ni siquiera con un administrador.'],
      problem: ['Off: malware with your password can change macOS itself.', 'Desactivada: un programa malicioso con tu contraseña puede cambiar el propio macOS.'],
      fix: {
        mac: ['Restart into Recovery, open Terminal there, type csrutil enable, restart.',
          'Reinicia en Recuperación, abre la Terminal allí, escribe csrutil enable y reinicia.'],
      },
    },
    gatekeeper: {
      title: ['Gatekeeper', 'Gatekeeper'],
      ok: ['On: apps from unknown places ask before they open.', 'Activado: las apps de sitios desconocidos preguntan antes de abrirse.'],
      problem: ['Off: any downloaded app opens without a check.', 'Desactivado: cualquier app descargada se abre sin comprobación.'],
      fix: { mac: ['In a terminal: sudo spctl --master-enable', 'En una terminal: sudo spctl --master-enable'] },
    },
    antivirus: {
      title: ['Microsoft Defender', 'Microsoft Defender'],
      ok: ['On, with real-time protection.', 'Activado, con protección en tiempo real.'],
      problem: ['Off, or real-time protection is off.', 'Desactivado, o la protección en tiempo real está apagada.'],
      fix: {
        windows: ['Windows Security, Virus & threat protection: turn real-time protection on.',
          'Seguridad de Windows, Protección antivirus y contra amenazas: activa la protección en tiempo real.'],
      },
    },
    reboot: {
      title: ['Updates waiting for a restart', 'Actualizaciones pendientes de reinicio'],
      problem: ['Some installed updates only take effect after a restart.', 'Algunas actualizaciones instaladas solo se aplican tras reiniciar.'],
      fix: { linux: ['Restart when it suits you.', 'Reinicia cuando te venga bien.'] },
    },
    autoupdate: {
      title: ['Automatic security updates', 'Actualizaciones de seguridad automáticas'],
      ok: ['Installed: security fixes arrive on their own.', 'Instaladas: los arreglos de seguridad llegan solos.'],
      problem: ['Not installed: security fixes wait until you update by hand.', 'No instaladas: los arreglos esperan a que actualices a mano.'],
      fix: { linux: ['In a terminal: sudo apt install unattended-upgrades', 'En una terminal: sudo apt install unattended-upgrades'] },
    },
    ssh: {
      title: ['Remote login (SSH) is on', 'Acceso remoto (SSH) activado'],
      problem: ['Other machines can try to sign in to this one. Fine if you use it; if not, turn it off.',
        'Otras máquinas pueden intentar entrar en esta. Bien si lo usas; si no, desactívalo.'],
      fix: {
        mac: ['System Settings, General, Sharing: turn Remote Login off.', 'Ajustes del Sistema, General, Compartir: desactiva Sesión remota.'],
        windows: ['Settings, System, Optional features: remove OpenSSH Server, or stop its service.',
          'Configuración, Sistema, Características opcionales: quita el servidor OpenSSH o para su servicio.'],
        linux: ['In a terminal: sudo systemctl disable --now ssh', 'En una terminal: sudo systemctl disable --now ssh'],
      },
    },
    open: {
      title: ['Programs open to your network', 'Programas abiertos a tu red'],
      ok: ['Nothing listens for other machines.', 'Nada escucha a otras máquinas.'],
      problem: ['These listen for connections from other machines, not only this one. Each should be something you use.',
        'Estos escuchan conexiones de otras máquinas, no solo de esta. Cada uno debería ser algo que usas.'],
      fix: {
        any: ["Quit or turn off what you don't recognise; keep the firewall on for the rest.",
          'Cierra o desactiva lo que no reconozcas; mantén el cortafuegos activado para lo demás.'],
      },
    },
    sshkeys: {
      title: ['SSH keys', 'Claves SSH'],
      ok: ['Every private key has a passphrase (or there are none).', 'Todas las claves privadas tienen frase de paso (o no hay ninguna).'],
      problem: ['These private keys have no passphrase: anyone who copies the file can use them.',
        'Estas claves privadas no tienen frase de paso: quien copie el archivo puede usarlas.'],
      fix: {
        any: ['Add one: ssh-keygen -p -f <the key>. Keys used by automation may stay without one; then limit what they can reach.',
          'Añade una: ssh-keygen -p -f <la clave>. Las claves de automatización pueden seguir sin ella; entonces limita a qué llegan.'],
      },
    },
    sshperms: {
      title: ['SSH keys readable by others', 'Claves SSH legibles por otros'],
      problem: ['Other users of this computer can read these private keys.', 'Otros usuarios de este ordenador pueden leer estas claves privadas.'],
      fix: { any: ['chmod 600 each file listed.', 'chmod 600 a cada archivo de la lista.'] },
    },
    sshdir: {
      title: ['The .ssh folder', 'La carpeta .ssh'],
      problem: ['Others can change what is in ~/.ssh.', 'Otros pueden cambiar lo que hay en ~/.ssh.'],
      fix: { any: ['chmod 700 ~/.ssh', 'chmod 700 ~/.ssh'] },
    },
    secretperms: {
      title: ['Saved passwords and tokens', 'Contraseñas y tokens guardados'],
      ok: ['The usual files that hold them are yours only.', 'Los archivos habituales que los guardan son solo tuyos.'],
      problem: ['Other users of this computer can read these files, which hold passwords or tokens.',
        'Otros usuarios de este ordenador pueden leer estos archivos, que guardan contraseñas o tokens.'],
      fix: { any: ['chmod 600 each file listed.', 'chmod 600 a cada archivo de la lista.'] },
    },
    gitcreds: {
      title: ['Git passwords in plain text', 'Contraseñas de Git en texto plano'],
      problem: ['~/.git-credentials keeps your Git tokens unencrypted.', '~/.git-credentials guarda tus tokens de Git sin cifrar.'],
      fix: {
        mac: ['Use the keychain instead: git config --global credential.helper osxkeychain, then delete the file.',
          'Usa el llavero: git config --global credential.helper osxkeychain y borra el archivo.'],
        windows: ['Use Git Credential Manager (comes with Git for Windows), then delete the file.',
          'Usa Git Credential Manager (viene con Git para Windows) y borra el archivo.'],
        linux: ['Use a credential helper (libsecret), then delete the file.', 'Usa un ayudante de credenciales (libsecret) y borra el archivo.'],
      },
    },
  };

  const ICON = ['.....##.....', '...######...', '.##########.', '.###....###.', '.##.##..###.', '.###.##.###.', '..###..###..', '...######...', '.....##.....'];
  const STATUSES = ['bad', 'warn', 'unknown', 'ok'];  // worst first
  const own = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

  const lang = () => (OS.state.lang === 'es' ? 1 : 0);
  function word(key, values) {
    let text = WORDS[key][lang()];
    if (values) for (const name of Object.keys(values)) text = text.replace('{' + name + '}', String(values[name]));
    return text;
  }
  // A finding's text in the page's language (or English: index 0), or null.
  function said(id, part, english) {
    const pair = FINDINGS[id][part];
    return pair ? pair[english ? 0 : lang()] : null;
  }
  function fixOf(id, os, english) {
    const fixes = FINDINGS[id].fix || {};
    const pair = (typeof os === 'string' && own(fixes, os) && fixes[os]) || fixes.any;
    return pair ? pair[english ? 0 : lang()] : null;
  }

  const ready = () => !!(OS.helper && OS.helper.paired && OS.host && OS.host.real);
  const aiReady = () => OS.ai.ready();

  // Findings with a known id and a status we can show; anything else a newer helper may
  // send is left out.
  function known(reply) {
    const list = reply && Array.isArray(reply.findings) ? reply.findings : [];
    return list.filter((f) => f && typeof f.id === 'string' && own(FINDINGS, f.id) && STATUSES.includes(f.status));
  }
  const dataOf = (f) => (f.data && typeof f.data === 'object' ? f.data : {});
  const listOf = (v) => (Array.isArray(v) ? v : []);

  // The lines under a finding: its ports, keys without a passphrase and loose files.
  function details(f) {
    const data = dataOf(f);
    const lines = listOf(data.ports).map((p) => `${p.port}${p.program ? ' · ' + p.program : ''} (${p.addr})`);
    return lines.concat(listOf(data.nopass).map(String), listOf(data.files).map(String));
  }

  function extras(f) {
    const data = dataOf(f);
    const ports = listOf(data.ports).map((p) => `port ${p.port}${p.program ? ' ' + p.program : ''}`);
    return ports.concat(listOf(data.nopass).map(String), listOf(data.files).map(String));
  }

  // The English facts a model is given: one line per problem, in the helper's order.
  function facts(reply) {
    return known(reply).filter((f) => f.status === 'bad' || f.status === 'warn').map((f) => {
      const more = extras(f);
      const fix = fixOf(f.id, reply.os, true);
      return `- ${said(f.id, 'title', true)} (${f.status}): ${said(f.id, 'problem', true) || ''}` +
        (more.length ? ` [${more.join(', ')}]` : '') + (fix ? ` Fix: ${fix}` : '');
    }).join('\n');
  }

  // POST /v1/audit with the stored token; the reply's JSON, or an error with its words.
  async function request() {
    const res = await fetch('/v1/audit', {
      method: 'POST',
      cache: 'no-store',
      headers: { Authorization: 'Bearer ' + OS.store.get('helperToken', '') },
    });
    let body;
    try {
      body = await res.json();
    } catch (e) {
      if (!res.ok) throw new Error('HTTP ' + res.status);
      throw e;
    }
    if (!res.ok) throw new Error(body && typeof body.error === 'string' ? body.error : 'HTTP ' + res.status);
    return body;
  }

  function open(win) {
    win.body.classList.add('is-flush');
    const intro = OS.h('p.au-intro', word('intro'));
    const runBtn = OS.h('button.btn.is-primary', { type: 'button', on: { click: run } }, word('run'));
    const explainBtn = OS.h('button.btn', { type: 'button', hidden: true, on: { click: explain } }, word('explain'));
    const head = OS.h('div.au-head');
    const ai = OS.h('div.au-ai');
    const list = OS.h('div.au-list');
    win.body.appendChild(OS.h('div.au', [OS.h('div.au-top', [intro, OS.h('div.au-acts', [runBtn, explainBtn])]), head, ai, list]));

    let last = null;
    let running = false;

    const note = (cls, text) => OS.h('p.au-intro' + cls, { text });
    function show(el) {
      list.textContent = '';
      list.appendChild(el);
    }

    function hostStep() {
      if (last) return;
      list.textContent = '';
      if (!ready()) list.appendChild(note('', word('needHelper')));
    }

    async function run() {
      if (!ready()) {
        show(note('', word('needHelper')));
        return;
      }
      if (running) return;
      running = true;
      runBtn.disabled = true;
      ai.textContent = '';
      head.textContent = '';
      show(note('.as-wait', word('checking')));
      try {
        draw(await request());
      } catch (e) {
        show(note('.err', e && e.message ? e.message : String(e)));
      } finally {
        running = false;
        runBtn.disabled = false;
      }
    }

    function draw(reply) {
      last = reply;
      list.textContent = '';
      head.textContent = '';
      const rank = (f) => STATUSES.indexOf(f.status);
      const shown = known(reply).map((f, i) => [f, i]).sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1]).map(([f]) => f);
      const count = { bad: 0, warn: 0, unknown: 0, ok: 0 };
      for (const f of shown) count[f.status]++;
      const mood = count.bad ? 'is-bad' : count.warn ? 'is-warn' : 'is-ok';
      head.appendChild(OS.h('p.au-sum.' + mood, word('summary', { bad: count.bad, warn: count.warn, ok: count.ok })));
      for (const f of shown) list.appendChild(item(f, reply.os));
      explainBtn.hidden = !(count.bad + count.warn > 0 && aiReady());
      runBtn.textContent = word('again');
    }

    function item(f, os) {
      const problem = f.status === 'warn' || f.status === 'bad';
      const text = f.status === 'ok' ? said(f.id, 'ok') : f.status === 'unknown' ? word('unknownText') : said(f.id, 'problem');
      const lines = details(f);
      const fix = f.status === 'ok' ? null : fixOf(f.id, os);
      return OS.h('details.au-item.is-' + f.status, { open: problem }, [
        OS.h('summary', [OS.h('span.au-dot'), OS.h('b', said(f.id, 'title')), OS.h('span.au-state', word(f.status))]),
        text ? OS.h('p', text) : null,
        lines.length ? OS.h('ul.au-detail', lines.map((l) => OS.h('li', [OS.h('code', l)]))) : null,
        fix ? OS.h('p.au-fix', [OS.h('b', word('fix') + ': '), fix]) : null,
      ]);
    }

    function explain() {
      if (!last) return;
      ai.textContent = '';
      const reply = last;
      const panel = OS.aiPanel(ai, { title: word('explain') });
      const question = 'Computer: ' + reply.os + '\nFindings:\n' + facts(reply);
      OS.ai.quick(word('system'), question, (text) => panel.text(text)).then(
        (answer) => panel.done(answer),
        (e) => panel.error(e && e.message ? e.message : String(e)));
    }

    // A language switch runs the check again, so everything is drawn in the new words.
    function refresh() {
      intro.textContent = word('intro');
      explainBtn.textContent = word('explain');
      if (!last) runBtn.textContent = word('run');
      run();
    }

    OS.on('host', hostStep);
    hostStep();
    if (ready()) run();
    return { refresh, close() { OS.off('host', hostStep); } };
  }

  OS.registerApp({
    id: 'audit',
    title: { en: WORDS.title[0], es: WORDS.title[1] },
    icon: OS.pix(ICON),
    category: 'system',
    single: true,
    aliases: ['security', 'seguridad', 'check'],
    size: { w: 720, h: 640, minW: 420, minH: 380 },
    open,
  });
})();
