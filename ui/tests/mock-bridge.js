// A stand-in for the page bridge that the window shell injects, for tests of the web UI.
//
// As a browser init script it defines window.__velistra before the page's own scripts run, and
// window.__velistraMock to steer it from the test (page.evaluate). Set window.__velistraMockConfig
// in an earlier init script to choose the label ({ label: "mini_player" }) or initial answers
// ({ answers: { list_macros: [...] } }). The Vitest fake (src/test/fakeBridge.ts) builds on the
// same factory, window.__velistraCreateMockBridge. The command list comes from
// src/generated/commandNames.js, loaded before this script.
(function (global) {
  'use strict';

  // Every native command (the generated commandNames.js, loaded first); any other name
  // fails as the shell fails it.
  var COMMANDS = global.__velistraCommandNames;
  if (!Array.isArray(COMMANDS)) throw new Error('mock-bridge.js: load the generated commandNames.js first');

  // What an idle program with no data answers; every other command answers null.
  var DEFAULT_ANSWERS = {
    list_macros: [],
    list_scripts: [],
    list_schedules: [],
    list_images: [],
    list_log_entries: [],
    validate_script: [],
    is_recording: false,
    is_recording_paused: false,
    is_playing: false,
    is_script_running: false,
    current_runs: { macro: null, script: null },
    get_mcp_token: 'mock-token',
    get_cursor_pos: { x: 0, y: 0 },
    get_settings: {
      record_hotkey: 'F9',
      play_hotkey: 'F5',
      pause_hotkey: 'F6',
      find_image_threshold: 0.85,
      mouse_move_interval_ms: 0,
      use_relative_coords: false,
      mcp_port: 39000,
    },
    check_platform_setup: {
      os: 'linux',
      xdotool: true,
      wmctrl: true,
      notify_send: true,
      zenity_or_kdialog: true,
      accessibility_granted: true,
      needs_setup: false,
    },
  };

  // The shell operations the UI uses and what they answer by default.
  var SHELL_OPS = {
    'window:is-maximized': false,
    'window:minimize': null,
    'window:toggle-maximize': null,
    'window:close': null,
    'window:start-dragging': null,
    'window:internal-toggle-maximize': null,
    'updater:check': null,
    'updater:download-and-install': null,
    'process:restart': null,
    'shell:open': null,
  };

  var MAX_HELD = 10000;

  function copy(value) {
    return value === undefined ? null : JSON.parse(JSON.stringify(value));
  }

  function createMockBridge(options) {
    options = options || {};
    var label = options.label === undefined ? 'main' : options.label;
    var holdUntilReady = options.holdUntilReady !== false;
    var answers = new Map();
    var opAnswers = new Map();
    var listeners = new Map();
    var held = [];
    var isReady = false;

    var control = {
      /** Every invoke, in order: { cmd, args } with the argument object as the page passed it. */
      calls: [],
      /** Every shell operation, in order: { name, args }. */
      ops: [],
      /** The event names of every listen call, in order. */
      subscriptions: [],
      /** The names of the commands invoked so far, in order. */
      commandNames: function () {
        return control.calls.map(function (c) {
          return c.cmd;
        });
      },
      /** From now on `cmd` answers `value`, or what `fn(args, control)` returns or throws. */
      answer: function (cmd, valueOrFn) {
        answers.set(cmd, { kind: typeof valueOrFn === 'function' ? 'fn' : 'value', value: valueOrFn });
        return control;
      },
      /** From now on `cmd` fails with `text`. */
      fail: function (cmd, text) {
        answers.set(cmd, { kind: 'fail', value: text });
        return control;
      },
      answerOp: function (name, valueOrFn) {
        opAnswers.set(name, { kind: typeof valueOrFn === 'function' ? 'fn' : 'value', value: valueOrFn });
        return control;
      },
      failOp: function (name, text) {
        opAnswers.set(name, { kind: 'fail', value: text });
        return control;
      },
      /** Sends an event to this window; held, like the shell holds it, until the page is ready. */
      emit: function (event, payload) {
        if (holdUntilReady && !isReady) {
          if (held.length < MAX_HELD) held.push([event, payload]);
          return;
        }
        deliver(event, payload);
      },
      isReady: function () {
        return isReady;
      },
      /** How many handlers listen to `event` now. */
      listenerCount: function (event) {
        var set = listeners.get(event);
        return set ? set.size : 0;
      },
      /** Forgets the recorded calls, operations and subscriptions. */
      clearCalls: function () {
        control.calls.length = 0;
        control.ops.length = 0;
        control.subscriptions.length = 0;
      },
    };

    function deliver(event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      Array.from(set).forEach(function (handler) {
        handler({ event: event, payload: copy(payload) });
      });
    }

    function settle(scripted, args, fallback) {
      return Promise.resolve().then(function () {
        if (!scripted) return copy(fallback);
        if (scripted.kind === 'fail') throw scripted.value;
        if (scripted.kind === 'fn') {
          return Promise.resolve(scripted.value(args, control)).then(copy);
        }
        return copy(scripted.value);
      });
    }

    var bridge = Object.freeze({
      label: label,
      shell: options.shell,
      updates: options.updates,
      invoke: function (cmd, args) {
        control.calls.push({ cmd: cmd, args: args });
        if (COMMANDS.indexOf(cmd) < 0) return Promise.reject('command ' + cmd + ' not found');
        return settle(answers.get(cmd), args, DEFAULT_ANSWERS[cmd]);
      },
      listen: function (event, handler) {
        control.subscriptions.push(event);
        if (!listeners.has(event)) listeners.set(event, new Set());
        var entry = function (e) {
          handler(e);
        };
        listeners.get(event).add(entry);
        return Promise.resolve(function () {
          listeners.get(event).delete(entry);
        });
      },
      ready: function () {
        if (isReady) return;
        isReady = true;
        held.splice(0).forEach(function (e) {
          deliver(e[0], e[1]);
        });
      },
      op: function (name, args) {
        control.ops.push({ name: name, args: args });
        if (label !== 'main' && label !== 'mini_player') return Promise.reject(name + ' not allowed');
        if (!opAnswers.has(name) && !(name in SHELL_OPS)) {
          return Promise.reject(name + ' is not available');
        }
        return settle(opAnswers.get(name), args, SHELL_OPS[name]);
      },
    });

    Object.keys(options.answers || {}).forEach(function (cmd) {
      control.answer(cmd, options.answers[cmd]);
    });
    return { bridge: bridge, control: control };
  }

  global.__velistraCreateMockBridge = createMockBridge;
  global.__velistraMockCommands = COMMANDS.slice();

  if (!global.__velistra && !global.__velistraMockManual) {
    var mock = createMockBridge(global.__velistraMockConfig);
    Object.defineProperty(global, '__velistra', { value: mock.bridge, configurable: true });
    global.__velistraMock = mock.control;
  }
})(globalThis);
