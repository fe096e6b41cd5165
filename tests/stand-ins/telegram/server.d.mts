export const DEFAULT_TOKEN: string;
export const MAX_MESSAGE_LENGTH: number;
export const CONFLICT: string;

export interface BotApiRequest {
  httpMethod: string;
  path: string;
  method: string | null;
  token: string | null;
  query: Record<string, string>;
  contentType: string | undefined;
  body: string;
}

export interface SentMessage {
  chatId: number;
  text: string;
}

export type UpdateBody = Record<string, unknown>;

export const updates: {
  text(
    chatId: number,
    text: string,
    messageId?: number,
    fromId?: number,
  ): UpdateBody;
  edited(chatId: number, text: string, messageId?: number): UpdateBody;
  photo(chatId: number, caption?: string, messageId?: number): UpdateBody;
  myChatMember(chatId: number): UpdateBody;
};

export function chatOf(chatId: number): Record<string, unknown>;

export interface TelegramBotApi {
  url: string;
  token: string;
  addUpdate(body: UpdateBody): number;
  sendText(chatId: number, text: string): number;
  sendTextFrom(chatId: number, fromId: number, text: string): number;
  knowChat(chatId: number): void;
  sent: SentMessage[];
  actions: Array<{ chatId: number; action: string }>;
  requests: BotApiRequest[];
  queued(): number[];
  openPolls(): number;
  failNext(
    method: string,
    options?: { status?: number | "drop"; retryAfter?: number; times?: number },
  ): void;
  waitFor<T>(check: () => T | null | undefined | false): Promise<T>;
  waitForSent(count: number): Promise<SentMessage[]>;
  waitForPoll(): Promise<true>;
  waitForRequests(count: number): Promise<BotApiRequest[]>;
  reset(): void;
  close(): Promise<void>;
}

export function startTelegramBotApi(options?: {
  port?: number;
  host?: string;
  token?: string;
  firstUpdateId?: number;
  pollSecondMs?: number;
}): Promise<TelegramBotApi>;
