import { createBridge, type Bridge } from "../bridge";
import type { CommandArgs, CommandName, CommandResult } from "../commands";
import { errorText } from "../error-text";
import { EventHub } from "../event-hub";
import { BridgeError, type EventListener, type Transport } from "../transport";
import type { BridgeEventName, BridgeEvents } from "../types";

export interface RecordedCall {
  command: CommandName;
  args: unknown;
}

export type FakeHandler<C extends CommandName> = (args: CommandArgs<C>) => CommandResult<C> | Promise<CommandResult<C>>;

/** A promise with its resolve and reject exposed, for answering a call later. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** What a fresh back end answers: empty data directory, engine stopped. */
function defaultHandlers(): { [C in CommandName]?: FakeHandler<C> } {
  return {
    probe_hardware: () => ({ chip: "unknown", memoryBytes: 17179869184, platform: "linux" }),
    engine_status: () => ({ state: "stopped" }),
    get_settings: () => ({
      shareCompute: true,
      onlyWhilePluggedIn: true,
      onlyWhileIdle: true,
      maxGpuPercent: 40,
      maxStorageBytes: 21474836480,
      maxMonthlyBandwidthBytes: 53687091200,
      paused: false,
    }),
    set_settings: () => null,
    host_state: () => ({ onAcPower: true, idleSeconds: 0, freeDiskBytes: 100000000000 }),
    usage_get: () => ({ monthStart: "2026-01", bytesServed: 0, modelBytes: 0 }),
    usage_add_bytes: () => null,
    terms_accepted: () => false,
    accept_terms: () => null,
    get_provider_accounts: () => [],
    set_provider_accounts: () => null,
    memory_read: () => "",
    memory_write: () => null,
    schedules_list: () => [],
    schedules_add: () => null,
    schedules_remove: () => null,
    agents_get: () => ({ agents: [], activeId: null }),
    agents_save: () => null,
    org_get: () => null,
    org_set: () => null,
    org_clear: () => null,
    telegram_get_config: () => ({ hasToken: false, enabled: false }),
    telegram_set_config: () => null,
    telegram_get_token: () => "",
    telegram_clear: () => null,
    get_device_info: () => ({ deviceId: "unregistered", registered: false }),
    mcp_list_tools: () => [],
    mcp_config_path: () => "/tmp/tolva/mcp.json",
    mcp_get_servers: () => [],
    mcp_set_servers: () => null,
    mcp_test_server: () => ({ ok: false, tools: [], error: "not configured in the fake bridge" }),
    get_control_plane_url: () => "http://127.0.0.1:0",
  };
}

/**
 * In-memory bridge for tests. Every call is recorded; each command answers from its handler
 * (defaults describe a fresh install; commands without one reject). Handlers may be async or
 * return a deferred promise to answer later. Events are emitted with `emit`.
 */
export class FakeBridge implements Transport {
  readonly calls: RecordedCall[] = [];
  readonly bridge: Bridge;
  private readonly hub = new EventHub();
  private readonly handlers = new Map<CommandName, (args: unknown) => unknown>();

  constructor() {
    this.bridge = createBridge(this);
    for (const [command, handler] of Object.entries(defaultHandlers())) {
      this.handlers.set(command as CommandName, handler as (args: unknown) => unknown);
    }
  }

  /** Answer `command` with `handler` from now on; a thrown error or rejection becomes the error text. */
  handle<C extends CommandName>(command: C, handler: FakeHandler<C>): this {
    this.handlers.set(command, handler as (args: unknown) => unknown);
    return this;
  }

  /** Make `command` fail with `message` from now on. */
  fail(command: CommandName, message: string): this {
    this.handlers.set(command, () => {
      throw new Error(message);
    });
    return this;
  }

  /** The next calls of `command` wait until the returned deferred is settled. */
  hold<C extends CommandName>(command: C): Deferred<CommandResult<C>> {
    const pending = deferred<CommandResult<C>>();
    this.handle(command, () => pending.promise);
    return pending;
  }

  callsOf<C extends CommandName>(command: C): CommandArgs<C>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args as CommandArgs<C>);
  }

  emit<E extends BridgeEventName>(event: E, payload: BridgeEvents[E]): void {
    // Through JSON, as the real bridge does, so listeners never share objects with the test.
    this.hub.emit(event, JSON.parse(JSON.stringify(payload)) as BridgeEvents[E]);
  }

  listenerCount(event: BridgeEventName): number {
    return this.hub.count(event);
  }

  async invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandResult<C>> {
    // Arguments travel as JSON text in the real bridge; copying here catches values JSON cannot carry.
    const sent: unknown = JSON.parse(JSON.stringify(args));
    this.calls.push({ command, args: sent });
    const handler = this.handlers.get(command);
    if (!handler) throw new BridgeError(command, `command ${command} not found`);
    let result: unknown;
    try {
      result = await handler(sent);
    } catch (error) {
      throw new BridgeError(command, errorText(error));
    }
    return JSON.parse(JSON.stringify(result ?? null)) as CommandResult<C>;
  }

  listen<E extends BridgeEventName>(event: E, listener: EventListener<E>): () => void {
    return this.hub.listen(event, listener);
  }
}
