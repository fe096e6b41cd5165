// Bot API objects in the shapes the real service sends them.

export const BOT_USER = { id: 7000000001, is_bot: true, first_name: 'Tolva test bot', username: 'tolva_test_bot' };

/** The chat object of an update or a sent message; negative ids are groups, as in the real service. */
export function chatOf(chatId) {
  if (chatId < 0) return { id: chatId, title: `Group ${-chatId}`, type: 'group', all_members_are_administrators: true };
  return { id: chatId, first_name: 'Ada', username: `user${chatId}`, type: 'private' };
}

/** The sender of a message: in a private chat the chat's own user, in a group 5550001 unless given. */
export function userOf(chatId, fromId) {
  const id = fromId ?? (chatId < 0 ? 5550001 : chatId);
  return { id, is_bot: false, first_name: 'Ada', username: `user${id}`, language_code: 'en' };
}

/** Update bodies in the real shapes, without update_id (assigned when queued). */
export const updates = {
  text: (chatId, text, messageId = 1, fromId = undefined) => ({
    message: { message_id: messageId, from: userOf(chatId, fromId), chat: chatOf(chatId), date: 1767225600, text },
  }),
  edited: (chatId, text, messageId = 1) => ({
    edited_message: {
      message_id: messageId,
      from: userOf(chatId),
      chat: chatOf(chatId),
      date: 1767225600,
      edit_date: 1767225660,
      text,
    },
  }),
  photo: (chatId, caption, messageId = 1) => {
    const message = {
      message_id: messageId,
      from: userOf(chatId),
      chat: chatOf(chatId),
      date: 1767225600,
      photo: [
        { file_id: 'AgACAgQAAxkBAAMF-small', file_unique_id: 'AQADsmall', file_size: 1203, width: 90, height: 67 },
        { file_id: 'AgACAgQAAxkBAAMF-large', file_unique_id: 'AQADlarge', file_size: 48211, width: 800, height: 600 },
      ],
    };
    if (caption !== undefined) message.caption = caption;
    return { message };
  },
  myChatMember: (chatId) => ({
    my_chat_member: {
      chat: chatOf(chatId),
      from: userOf(chatId),
      date: 1767225600,
      old_chat_member: { user: BOT_USER, status: 'left' },
      new_chat_member: { user: BOT_USER, status: 'member' },
    },
  }),
};

export function chatIdIn(update) {
  for (const kind of ['message', 'edited_message', 'channel_post', 'my_chat_member', 'chat_member']) {
    const id = update[kind]?.chat?.id;
    if (typeof id === 'number') return id;
  }
  return undefined;
}
